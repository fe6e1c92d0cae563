// The runner calls these one at a time on its thread. Each makes and owns what it uses; apart
// from drawing identifiers, only TestErrorOnAccept leaves state behind (its metrics, in the
// default registry). TestConcurrentRequests and BenchmarkConcurrentBlockOperations start threads
// of their own and join them before returning.

#pragma once

// The package's tests and benchmarks, as the test driver's tables list them.

#include "engine/chain/benchmarks/benchmarks.h"
#include "testing/runner.h"

// The tests' names, in table order, each written here once (the benchmarks are defined in
// engine/chain/benchmarks/benchmarks.cpp): each list expands X(name) per entry. The driver builds
// its table from them, the declarations below come from them, and the CMake and listing tests
// read them.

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
#define LCC_CHAIN_FAILURE_TESTS(X) \
  X(TestErrorOnAccept)             \
  X(TestErrorOnRejectSibling)      \
  X(TestMetricsProcessingError)    \
  X(TestErrorOnAddDecidedBlock)    \
  X(TestTransitiveRejectionError)  \
  X(TestMetricsAcceptedError)      \
  X(TestMetricsRejectedError)      \
  X(TestGracefulFailureHandling)   \
  X(TestMetricsAccuracyDuringErrors)

// Transitive voting on the transitive engine.
#define LCC_CHAIN_TRANSITIVE_VOTING_TESTS(X)       \
  X(TestRecordPollTransitiveVotingTest)            \
  X(TestRecordPollTransitivelyResetConfidenceTest) \
  X(TestErrorOnTransitiveRejectionTest)            \
  X(TestParentChildRejectionPropagation)           \
  X(TestConfidenceResetScenarios)

#define LCC_CHAIN_TESTS(X)    \
  LCC_CHAIN_SCENARIO_TESTS(X) \
  LCC_CHAIN_LIFECYCLE_TESTS(X) LCC_CHAIN_FAILURE_TESTS(X) LCC_CHAIN_TRANSITIVE_VOTING_TESTS(X)

namespace lcc::chain {

#define LCC_CHAIN_DECLARE_TEST(name) void name();
LCC_CHAIN_TESTS(LCC_CHAIN_DECLARE_TEST)
#undef LCC_CHAIN_DECLARE_TEST

}  // namespace lcc::chain
