/*
 * Calls Init and checks that each label table holds its own method name and that the tables are
 * separate objects.
 */
#include "database/meterdb/labels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lcc::meterdb {
namespace {

TEST(MeterdbTest, InitFillsEachLabelSetWithItsMethod) {
  Init();
  const struct {
    const metric::Labels* labels;
    const char* method;
  } want[] = {
      {&hasLabel, "has"},
      {&getLabel, "get"},
      {&putLabel, "put"},
      {&deleteLabel, "delete"},
      {&newBatchLabel, "new_batch"},
      {&newIteratorLabel, "new_iterator"},
      {&compactLabel, "compact"},
      {&closeLabel, "close"},
      {&healthCheckLabel, "health_check"},
      {&batchPutLabel, "batch_put"},
      {&batchDeleteLabel, "batch_delete"},
      {&batchSizeLabel, "batch_size"},
      {&batchWriteLabel, "batch_write"},
      {&batchResetLabel, "batch_reset"},
      {&batchReplayLabel, "batch_replay"},
      {&batchInnerLabel, "batch_inner"},
      {&iteratorNextLabel, "iterator_next"},
      {&iteratorErrorLabel, "iterator_error"},
      {&iteratorKeyLabel, "iterator_key"},
      {&iteratorValueLabel, "iterator_value"},
      {&iteratorReleaseLabel, "iterator_release"},
  };
  std::set<const metric::Labels*> distinct;
  for (const auto& w : want) {
    // Compares the whole table, so an extra label fails as well as a wrong method.
    EXPECT_EQ(*w.labels, (metric::Labels{{"method", w.method}})) << w.method;
    distinct.insert(w.labels);
  }
  // The set holds addresses, so a table listed twice in place of another would bring the count
  // below 21.
  EXPECT_EQ(distinct.size(), 21u);

  // A table of its own: changing one leaves the others alone.
  hasLabel["extra"] = "x";
  EXPECT_EQ(getLabel.size(), 1u);
  // The tables are global and Init will not fill them again, so the added label is taken out for
  // whatever runs next in this process.
  hasLabel.erase("extra");
}

}  // namespace
}  // namespace lcc::meterdb
