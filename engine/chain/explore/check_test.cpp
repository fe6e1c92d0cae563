// The invariant checks: a requirement that holds makes no text, one that fails ends the history
// with the text at its step.

#include "engine/chain/explore/check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors/error.h"

namespace lcc::chain::explore {
namespace {

TEST(Check, ARequirementMakesItsTextOnlyWhenItFails) {
  int made = 0;
  const auto text = [&] {
    ++made;
    return std::string("the invariant");
  };
  const Error err = errors::New("refused");
  Require(true, 3, text);
  RequireSame(1, 1, 3, text);
  RequireSameError(err, err, 3, text);
  EXPECT_EQ(made, 0);

  const auto broken = [](const auto& check) -> std::string {
    try {
      check();
    } catch (const rc::detail::CaseResult& r) {
      return Broken(r);
    }
    return "held";
  };
  EXPECT_EQ(broken([&] { Require(false, kEnd, text); }), "at the end: the invariant");
  EXPECT_EQ(broken([&] { RequireSame(1, 2, 3, text); }),
            "after step 3: the invariant: expected 1, found 2");
  EXPECT_EQ(broken([&] { RequireSameError(Error{}, err, 4, "Add"); }),
            "after step 4: Add: expected success, found error \"refused\"");
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace lcc::chain::explore
