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

#include "engine/chain/benchmarks/benchmarks.h"
#include "engine/chain/workloads/benchmark_workloads.h"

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

// Every benchmark of the table but the one made of sub-benchmarks, whose sizes are the batches';
// the concurrent one as its tasks in turn.
#define LCC_FLOOR(name) \
  Floor{#name, &name == &BenchmarkConcurrentBlockOperations ? ConcurrentTasksInTurn : name},
#define LCC_NO_FLOOR(name)
const Floor floors[] = {LCC_CHAIN_BENCHMARKS(LCC_FLOOR, LCC_NO_FLOOR)};
#undef LCC_FLOOR
#undef LCC_NO_FLOOR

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
