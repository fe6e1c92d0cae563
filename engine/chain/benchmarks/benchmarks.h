// The package's 22 benchmarks, in table order, and their declarations. The runner calls them
// one at a time on its thread; each makes and owns its engine and blocks, and
// BenchmarkConcurrentBlockOperations runs its ten tasks on workers it makes and joins itself.

#pragma once

#include <benchmark/benchmark.h>

#include "testing/runner.h"

// Benchmarks of the benchmark engine, the engine's health report and the test blocks; X_SUB
// names a benchmark made of named sub-benchmarks.
#define LCC_CHAIN_BENCHMARKS(X, X_SUB)                         \
  X(BenchmarkAddSingleBlock)                                   \
  X(BenchmarkAddBlockBatch100)                                 \
  X(BenchmarkAddBlockBatch1000)                                \
  X(BenchmarkAddBlockBatch10000)                               \
  X(BenchmarkProcessSingleVote)                                \
  X(BenchmarkProcessVoteBatch100)                              \
  X(BenchmarkProcessVoteBatch1000)                             \
  X(BenchmarkChainReorgShallow)                                \
  X(BenchmarkChainReorgDeep)                                   \
  X(BenchmarkChainReorgVeryDeep)                               \
  X(BenchmarkFinalizationCheck)                                \
  X(BenchmarkConcurrentBlockOperations)                        \
  X(BenchmarkMixedOperations)                                  \
  X(BenchmarkEngineStartStop)                                  \
  X(BenchmarkHealthCheck)                                      \
  X(BenchmarkBlockVerification)                                \
  X(BenchmarkBlockAcceptance)                                  \
  X(BenchmarkBlockRejection)                                   \
  X(BenchmarkMemoryUsageLargeChain)                            \
  X_SUB(BenchmarkBlockAdditionTable) /* size-N, N its sizes */ \
  X(BenchmarkGetBlock)                                         \
  X(BenchmarkBootstrapping)

namespace lcc::chain {

#define LCC_CHAIN_DECLARE_BENCHMARK(name) void name(benchmark::State& b);
#define LCC_CHAIN_DECLARE_SUB_BENCHMARKS(name) void name(testkit::SubBenchmarks& b);
LCC_CHAIN_BENCHMARKS(LCC_CHAIN_DECLARE_BENCHMARK, LCC_CHAIN_DECLARE_SUB_BENCHMARKS)
#undef LCC_CHAIN_DECLARE_BENCHMARK
#undef LCC_CHAIN_DECLARE_SUB_BENCHMARKS

}  // namespace lcc::chain
