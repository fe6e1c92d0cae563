// What each benchmark of the table costs at least: its own iteration at the same 1000
// iterations, in a process that has already run it, so that nothing is paid for the first time
// (page faults of fresh memory, first calls, cold caches); the best of the rounds. The
// concurrent benchmark's floor is its ten tasks run one after another on one thread: the same
// work with nothing paid for threads, wake-ups or moving the lock and the maps between cores.
//
//   chain_floors --benchmark_repetitions=5 | grep _min    the table's "floor" column
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/chain/workloads/benchmark_workloads.h"
#include "engine/chain/chain_tests.h"

namespace lcc::chain {
namespace {

void ConcurrentTasksInTurn(benchmark::State& b) {
  bench::ConcurrentBlockOperations w;
  if (w.SetUp()) return b.SkipWithError("set-up failed");
  for (auto _ : b) {
    if (w.RunRoutinesInTurn() || w.Restart()) return b.SkipWithError("iteration failed");
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Floor {
  const char* name;
  void (*fn)(benchmark::State&);
};

const Floor floors[] = {
    {"BenchmarkAddSingleBlock", BenchmarkAddSingleBlock},
    {"BenchmarkAddBlockBatch100", BenchmarkAddBlockBatch100},
    {"BenchmarkAddBlockBatch1000", BenchmarkAddBlockBatch1000},
    {"BenchmarkAddBlockBatch10000", BenchmarkAddBlockBatch10000},
    {"BenchmarkProcessSingleVote", BenchmarkProcessSingleVote},
    {"BenchmarkProcessVoteBatch100", BenchmarkProcessVoteBatch100},
    {"BenchmarkProcessVoteBatch1000", BenchmarkProcessVoteBatch1000},
    {"BenchmarkChainReorgShallow", BenchmarkChainReorgShallow},
    {"BenchmarkChainReorgDeep", BenchmarkChainReorgDeep},
    {"BenchmarkChainReorgVeryDeep", BenchmarkChainReorgVeryDeep},
    {"BenchmarkFinalizationCheck", BenchmarkFinalizationCheck},
    {"BenchmarkConcurrentBlockOperations", ConcurrentTasksInTurn},
    {"BenchmarkMixedOperations", BenchmarkMixedOperations},
    {"BenchmarkEngineStartStop", BenchmarkEngineStartStop},
    {"BenchmarkHealthCheck", BenchmarkHealthCheck},
    {"BenchmarkBlockVerification", BenchmarkBlockVerification},
    {"BenchmarkBlockAcceptance", BenchmarkBlockAcceptance},
    {"BenchmarkBlockRejection", BenchmarkBlockRejection},
    {"BenchmarkMemoryUsageLargeChain", BenchmarkMemoryUsageLargeChain},
    {"BenchmarkGetBlock", BenchmarkGetBlock},
    {"BenchmarkBootstrapping", BenchmarkBootstrapping},
};

[[maybe_unused]] const bool registered = [] {
  for (const Floor& f : floors) {
    benchmark::RegisterBenchmark(f.name, f.fn)
        ->Iterations(LCC_FLOOR_ITERATIONS)
        ->ComputeStatistics("min", Min)
        ->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace
}  // namespace lcc::chain
