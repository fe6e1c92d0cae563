#include "platform/errors/error.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lcc {
namespace {

const Error errSentinel = errors::New("sentinel");

TEST(Error, EmptyMeansSuccess) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Message(), "");
  EXPECT_TRUE(ok.Wrapped().empty());
  EXPECT_TRUE(errors::Is(ok, Error{}));
  EXPECT_FALSE(errors::Is(ok, errSentinel));
  EXPECT_FALSE(errors::Is(errSentinel, Error{}));
}

TEST(Error, IdentityNotMessage) {
  const Error twin = errors::New("sentinel");
  EXPECT_EQ(twin.Message(), errSentinel.Message());
  EXPECT_FALSE(twin == errSentinel);
  EXPECT_FALSE(errors::Is(twin, errSentinel));
  const Error copy = errSentinel;
  EXPECT_TRUE(copy == errSentinel);
  EXPECT_TRUE(errors::Is(copy, errSentinel));
}

TEST(Error, IsFollowsWrapping) {
  const Error other = errors::New("other");
  const Error one = errors::Wrap("sentinel: expected 32 bytes but got 31", {errSentinel});
  const Error two = errors::Wrap("other: sentinel", {other, errSentinel});
  const Error deep = errors::Wrap("outer: " + two.Message(), {two});

  EXPECT_EQ(one.Message(), "sentinel: expected 32 bytes but got 31");
  EXPECT_TRUE(errors::Is(one, errSentinel));
  EXPECT_FALSE(errors::Is(one, other));
  EXPECT_FALSE(errors::Is(errSentinel, one)) << "wrapping is one way";

  EXPECT_TRUE(errors::Is(two, other));
  EXPECT_TRUE(errors::Is(two, errSentinel)) << "the second wrapped error matches too";
  EXPECT_TRUE(errors::Is(deep, errSentinel));
  EXPECT_TRUE(errors::Is(deep, two));
  EXPECT_FALSE(errors::Is(deep, errors::New("sentinel")));
}

TEST(Error, Prints) {
  std::ostringstream os;
  os << errSentinel << "|" << Error{};
  EXPECT_EQ(os.str(), "sentinel|<nil>");
}

}  // namespace
}  // namespace lcc
