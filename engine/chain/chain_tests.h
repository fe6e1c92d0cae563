// The runner calls these one at a time on its thread. Each makes and owns what it uses; apart
// from drawing identifiers, only TestErrorOnAccept leaves state behind (its metrics, in the
// default registry). TestConcurrentRequests and BenchmarkConcurrentBlockOperations start threads
// of their own and join them before returning.

#pragma once

// The package's tests and benchmarks, as the test driver's tables list them.

#include <benchmark/benchmark.h>

#include "testing/runner.h"

// The tables' names, in table order, each written here once: each list expands X(name) per
// entry. The driver builds its tables from them, the declarations below come from them, and
// the CMake and listing tests read them.

// Engine scenarios.
#define LCC_CHAIN_SCENARIO_TESTS(X) \
  X(TestConsensusVoting)            \
  X(TestConflictResolution)         \
  X(TestMultipleBlocks)             \
  X(TestChainReorg)                 \
  X(TestConcurrentRequests)         \
  X(TestFinality)                   \
  X(TestRestartPreservesState)      \
  X(TestInvalidBlockHandling)       \
  X(TestHighLoadScenario)

// Engine life cycle.
#define LCC_CHAIN_LIFECYCLE_TESTS(X) \
  X(TestNew)                         \
  X(TestStart)                       \
  X(TestStop)                        \
  X(TestHealthCheck)                 \
  X(TestGetBlock)                    \
  X(TestChainWorkflow)

// Failure paths and metrics of the reference consensus.
#define LCC_CHAIN_FAILURE_TESTS(X)   \
  X(TestErrorOnAccept)               \
  X(TestErrorOnRejectSibling)        \
  X(TestMetricsProcessingError)      \
  X(TestErrorOnAddDecidedBlock)      \
  X(TestTransitiveRejectionError)    \
  X(TestMetricsAcceptedError)        \
  X(TestMetricsRejectedError)        \
  X(TestGracefulFailureHandling)     \
  X(TestMetricsAccuracyDuringErrors)

// Transitive voting on the transitive engine.
#define LCC_CHAIN_TRANSITIVE_VOTING_TESTS(X)       \
  X(TestRecordPollTransitiveVotingTest)            \
  X(TestRecordPollTransitivelyResetConfidenceTest) \
  X(TestErrorOnTransitiveRejectionTest)            \
  X(TestParentChildRejectionPropagation)           \
  X(TestConfidenceResetScenarios)

// Benchmarks of the benchmark engine, the engine's health report and the test blocks; X_SUB
// names a benchmark made of named sub-benchmarks.
#define LCC_CHAIN_BENCHMARKS(X, X_SUB)                           \
  X(BenchmarkAddSingleBlock)                                     \
  X(BenchmarkAddBlockBatch100)                                   \
  X(BenchmarkAddBlockBatch1000)                                  \
  X(BenchmarkAddBlockBatch10000)                                 \
  X(BenchmarkProcessSingleVote)                                  \
  X(BenchmarkProcessVoteBatch100)                                \
  X(BenchmarkProcessVoteBatch1000)                               \
  X(BenchmarkChainReorgShallow)                                  \
  X(BenchmarkChainReorgDeep)                                     \
  X(BenchmarkChainReorgVeryDeep)                                 \
  X(BenchmarkFinalizationCheck)                                  \
  X(BenchmarkConcurrentBlockOperations)                          \
  X(BenchmarkMixedOperations)                                    \
  X(BenchmarkEngineStartStop)                                    \
  X(BenchmarkHealthCheck)                                        \
  X(BenchmarkBlockVerification)                                  \
  X(BenchmarkBlockAcceptance)                                    \
  X(BenchmarkBlockRejection)                                     \
  X(BenchmarkMemoryUsageLargeChain)                              \
  X_SUB(BenchmarkBlockAdditionTable) /* size-1 ... size-10000 */ \
  X(BenchmarkGetBlock)                                           \
  X(BenchmarkBootstrapping)

#define LCC_CHAIN_TESTS(X)                                                       \
  LCC_CHAIN_SCENARIO_TESTS(X) LCC_CHAIN_LIFECYCLE_TESTS(X) LCC_CHAIN_FAILURE_TESTS(X) \
  LCC_CHAIN_TRANSITIVE_VOTING_TESTS(X)

namespace lcc::chain {

#define LCC_CHAIN_DECLARE_TEST(name) void name();
#define LCC_CHAIN_DECLARE_BENCHMARK(name) void name(benchmark::State& b);
#define LCC_CHAIN_DECLARE_SUB_BENCHMARKS(name) void name(testkit::SubBenchmarks& b);
LCC_CHAIN_TESTS(LCC_CHAIN_DECLARE_TEST)
LCC_CHAIN_BENCHMARKS(LCC_CHAIN_DECLARE_BENCHMARK, LCC_CHAIN_DECLARE_SUB_BENCHMARKS)
#undef LCC_CHAIN_DECLARE_TEST
#undef LCC_CHAIN_DECLARE_BENCHMARK
#undef LCC_CHAIN_DECLARE_SUB_BENCHMARKS

}  // namespace lcc::chain
