/*
 * Recomputes the distance from year 1 to the Unix epoch with the calendar types and checks the
 * constant against it.
 */
#include "node/utils/timer/mockable/mockable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace lcc::mockable {
namespace {

TEST(MockableTest, MaxTimeIsTheLastWholeSecondCountedFromYearOne) {
  using namespace std::chrono;
  // Seconds from 0001-01-01 to the Unix epoch.
  const auto yearOne = sys_days{year{1} / January / 1};
  const std::int64_t epochFromYearOne = -duration_cast<seconds>(yearOne.time_since_epoch()).count();
  EXPECT_EQ(epochFromYearOne, 62'135'596'800);
  // 9,223,371,974,719,179,007 + 62,135,596,800 is exactly 2^63 - 1, so the sum still fits the
  // signed type.
  EXPECT_EQ(MaxTime.time_since_epoch().count() + epochFromYearOne,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(MaxTime.time_since_epoch().count(), 9'223'371'974'719'179'007);
  EXPECT_GT(MaxTime, floor<seconds>(system_clock::now()));
}

}  // namespace
}  // namespace lcc::mockable
