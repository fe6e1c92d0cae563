/*
 * Exercises error handles as values: an empty one is success, a filled one equals only its own
 * copies, and wrapping builds a graph that errors::Is searches from the outer error inwards. One
 * namespace-level sentinel serves the tests as the error to be found, directly or through
 * wrappers. The type that pairs a value with an error is checked for unpacking by move and by
 * reference.
 */
#include "platform/errors/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lcc {
namespace {

const Error errSentinel = errors::New("sentinel");

TEST(Error, EmptyMeansSuccess) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Message(), "");
  EXPECT_TRUE(ok.Wrapped().empty());
  // Empty matches empty, but an empty target is not found in a real error, although nothing lies
  // beneath that error.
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
  // Wraps only two, so the sentinel is two levels down and on the second branch: a search that
  // followed just the first wrapped error would stop at other.
  const Error deep = errors::Wrap("outer: " + two.Message(), {two});

  EXPECT_EQ(one.Message(), "sentinel: expected 32 bytes but got 31");
  EXPECT_TRUE(errors::Is(one, errSentinel));
  EXPECT_FALSE(errors::Is(one, other));
  EXPECT_FALSE(errors::Is(errSentinel, one)) << "wrapping is one way";

  EXPECT_TRUE(errors::Is(two, other));
  EXPECT_TRUE(errors::Is(two, errSentinel)) << "the second wrapped error matches too";
  EXPECT_TRUE(errors::Is(deep, errSentinel));
  EXPECT_TRUE(errors::Is(deep, two));
  // The text "sentinel" does occur in the graph, but this fresh error has its own identity and so
  // is not found.
  EXPECT_FALSE(errors::Is(deep, errors::New("sentinel")));
}

TEST(Error, JoinBuildsContextMessages) {
  const Error inner = errors::Wrap("inner: " + errSentinel.Message(), {errSentinel});
  const std::string detail = "expected 32 bytes but got 31";
  // The wrapped field lists direct error parts only: {"outer", inner} expects {inner}, not the
  // sentinel beneath it.
  const struct {
    const char* name;
    Error err;
    std::string message;
    std::vector<Error> wrapped;
  } cases[] = {
      {"context: %w", errors::Join({"outer", inner}), "outer: inner: sentinel", {inner}},
      {"%w: detail", errors::Join({errSentinel, detail}), "sentinel: " + detail, {errSentinel}},
      {"%w: %w",
       errors::Join({errSentinel, inner}),
       "sentinel: inner: sentinel",
       {errSentinel, inner}},
      {"texts and an error",
       errors::Join({"level", std::string_view("\"x\""), errSentinel}),
       "level: \"x\": sentinel",
       {errSentinel}},
      {"text alone", errors::Join({"plain"}), "plain", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.Message(), c.message);
    // With both ends given, std::equal also compares the lengths, so a missing or extra wrapped
    // error fails; the elements compare by identity.
    EXPECT_TRUE(std::equal(c.err.Wrapped().begin(), c.err.Wrapped().end(), c.wrapped.begin(),
                           c.wrapped.end()))
        << "wraps exactly the error parts, in order";
    for (const Error& w : c.wrapped) EXPECT_TRUE(errors::Is(c.err, w));
    EXPECT_FALSE(c.err == errSentinel) << "a new error with its own identity";
  }
  EXPECT_TRUE(errors::Is(errors::Join({"outer", inner}), errSentinel)) << "matches at depth";
}

Result<std::unique_ptr<int>> MakeBox(int v) {
  if (v < 0) return {nullptr, errors::Join({errSentinel, "negative"})};
  return {std::make_unique<int>(v), Error{}};
}

TEST(Result, UnpacksValueAndError) {
  auto [box, err] = MakeBox(7);
  EXPECT_FALSE(err);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(*box, 7) << "a move-only value unpacks from the returned result";

  auto [none, failed] = MakeBox(-1);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(errors::Is(failed, errSentinel));

  Result<int> zero;
  EXPECT_EQ(zero.value, 0) << "value-initialised, never indeterminate";
  EXPECT_FALSE(zero.err);

  // Without the & below, v and e would name the members of a copy, and r would keep its 1 and its
  // error.
  Result<int> r{1, errSentinel};
  auto& [v, e] = r;
  v = 2;
  e = Error{};
  EXPECT_EQ(r.value, 2) << "a reference binding names the members themselves";
  EXPECT_FALSE(r.err);
}

TEST(Error, Prints) {
  std::ostringstream os;
  os << errSentinel << "|" << Error{};
  EXPECT_EQ(os.str(), "sentinel|<nil>");
}

}  // namespace
}  // namespace lcc
