#pragma once

// The package's tests and benchmarks, as the test driver's tables list them.

#include <benchmark/benchmark.h>

#include "testing/runner.h"

namespace lcc::chain {

// Engine scenarios.
void TestConsensusVoting();
void TestConflictResolution();
void TestMultipleBlocks();
void TestChainReorg();
void TestConcurrentRequests();
void TestFinality();
void TestRestartPreservesState();
void TestInvalidBlockHandling();
void TestHighLoadScenario();

// Engine life cycle.
void TestNew();
void TestStart();
void TestStop();
void TestHealthCheck();
void TestGetBlock();
void TestChainWorkflow();

// (failure and metrics tests go here)

// (transitive voting tests go here)

// (benchmarks go here)

}  // namespace lcc::chain
