#include "platform/check/check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <type_traits>

namespace lcc::check {
namespace {

// The failure line names the condition as written and where it is, and the process ends by
// SIGABRT, the signal the crash report turns into its report and the FAIL verdict. This runs in
// builds that define NDEBUG too, where assert() would have let it pass.
TEST(CheckTest, FailureNamesConditionAndPlaceThenAborts) {
  const int depth = 5, length = 5;
  const int line = __LINE__ + 1;
  auto fail = [&] { LCC_CHECK(depth < length); };
  const std::string expected =
      "check failed: depth < length at platform/check/check_test\\.cpp:" + std::to_string(line);
  EXPECT_EXIT(fail(), ::testing::KilledBySignal(SIGABRT), expected);
}

TEST(CheckTest, HoldingConditionIsEvaluatedOnceAndPasses) {
  int evaluations = 0;
  LCC_CHECK(++evaluations == 1);
  EXPECT_EQ(evaluations, 1);
  LCC_CHECK(std::is_same_v<int, std::int32_t>);  // commas of template arguments
}

// An expression, not a statement: it fits in constant expressions and comma lists, and a
// holding check compiles away there.
constexpr int Checked(int i) { return LCC_CHECK(i >= 0), i; }
static_assert(Checked(3) == 3);

}  // namespace
}  // namespace lcc::check
