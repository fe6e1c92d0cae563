/*
 * Defines the label tables of the metered database operations and fills them. The tables start
 * empty, and Init gives each one a single "method" entry, so code that reads them must call Init
 * first.
 */
#include "database/meterdb/labels.h"

#include <mutex>

namespace lcc::meterdb {

metric::Labels hasLabel;
metric::Labels getLabel;
metric::Labels putLabel;
metric::Labels deleteLabel;
metric::Labels newBatchLabel;
metric::Labels newIteratorLabel;
metric::Labels compactLabel;
metric::Labels closeLabel;
metric::Labels healthCheckLabel;
// Batch and iterator operations carry a prefix in their method name, so a put into a batch
// ("batch_put") is told apart from a direct one ("put").
metric::Labels batchPutLabel;
metric::Labels batchDeleteLabel;
metric::Labels batchSizeLabel;
metric::Labels batchWriteLabel;
metric::Labels batchResetLabel;
metric::Labels batchReplayLabel;
metric::Labels batchInnerLabel;
metric::Labels iteratorNextLabel;
metric::Labels iteratorErrorLabel;
metric::Labels iteratorKeyLabel;
metric::Labels iteratorValueLabel;
metric::Labels iteratorReleaseLabel;

void Init() {
  static std::once_flag once;
  // Callers that arrive during the first call wait until the tables are full. Later calls do
  // nothing, so they neither race with readers nor undo a change made to a table since.
  std::call_once(once, [] {
    hasLabel = {{"method", "has"}};
    getLabel = {{"method", "get"}};
    putLabel = {{"method", "put"}};
    deleteLabel = {{"method", "delete"}};
    newBatchLabel = {{"method", "new_batch"}};
    newIteratorLabel = {{"method", "new_iterator"}};
    compactLabel = {{"method", "compact"}};
    closeLabel = {{"method", "close"}};
    healthCheckLabel = {{"method", "health_check"}};
    batchPutLabel = {{"method", "batch_put"}};
    batchDeleteLabel = {{"method", "batch_delete"}};
    batchSizeLabel = {{"method", "batch_size"}};
    batchWriteLabel = {{"method", "batch_write"}};
    batchResetLabel = {{"method", "batch_reset"}};
    batchReplayLabel = {{"method", "batch_replay"}};
    batchInnerLabel = {{"method", "batch_inner"}};
    iteratorNextLabel = {{"method", "iterator_next"}};
    iteratorErrorLabel = {{"method", "iterator_error"}};
    iteratorKeyLabel = {{"method", "iterator_key"}};
    iteratorValueLabel = {{"method", "iterator_value"}};
    iteratorReleaseLabel = {{"method", "iterator_release"}};
  });
}

}  // namespace lcc::meterdb
