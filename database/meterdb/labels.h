// The database-metering package's start-up state, which nothing in this system reads. Init
// fills the tables once, on whichever thread calls it first; they are plain maps, read-only
// once it has returned.

#pragma once

#include "metric/metric.h"

namespace lcc::meterdb {

// The "method" label of each metered database operation, one table each, filled at
// start-up (Init).
extern metric::Labels hasLabel;
extern metric::Labels getLabel;
extern metric::Labels putLabel;
extern metric::Labels deleteLabel;
extern metric::Labels newBatchLabel;
extern metric::Labels newIteratorLabel;
extern metric::Labels compactLabel;
extern metric::Labels closeLabel;
extern metric::Labels healthCheckLabel;
extern metric::Labels batchPutLabel;
extern metric::Labels batchDeleteLabel;
extern metric::Labels batchSizeLabel;
extern metric::Labels batchWriteLabel;
extern metric::Labels batchResetLabel;
extern metric::Labels batchReplayLabel;
extern metric::Labels batchInnerLabel;
extern metric::Labels iteratorNextLabel;
extern metric::Labels iteratorErrorLabel;
extern metric::Labels iteratorKeyLabel;
extern metric::Labels iteratorValueLabel;
extern metric::Labels iteratorReleaseLabel;

// Sets this package's start-up state, once.
void Init();

}  // namespace lcc::meterdb
