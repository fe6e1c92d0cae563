/*
 * Pins the numbers of the value kinds and the state that Init leaves behind.
 */
#include "metric/metric.h"

#include <gtest/gtest.h>

namespace lcc::metric {
namespace {

TEST(MetricTest, ValueKinds) {
  EXPECT_EQ(CounterValue, 1);
  EXPECT_EQ(GaugeValue, 2);
  EXPECT_EQ(UntypedValue, 3);
}

TEST(MetricTest, InitMakesTheRecordWithThreeEmptyTables) {
  Init();
  ASSERT_NE(knownFamilies, nullptr);
  EXPECT_TRUE(knownFamilies->prefix.empty());
  EXPECT_TRUE(knownFamilies->counters.empty());
  EXPECT_TRUE(knownFamilies->gauges.empty());
  EXPECT_TRUE(knownFamilies->untyped.empty());
  Families* first = knownFamilies.get();
  // The second call must keep the same object; a rebuild would leave first dangling.
  Init();
  EXPECT_EQ(knownFamilies.get(), first);
}

}  // namespace
}  // namespace lcc::metric
