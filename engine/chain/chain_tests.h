// The runner calls these one at a time on its thread. Each makes and owns what it uses; apart
// from drawing identifiers, only TestErrorOnAccept leaves state behind (its metrics, in the
// default registry). TestConcurrentRequests and BenchmarkConcurrentBlockOperations start threads
// of their own and join them before returning.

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

// Failure paths and metrics of the reference consensus.
void TestErrorOnAccept();
void TestErrorOnRejectSibling();
void TestMetricsProcessingError();
void TestErrorOnAddDecidedBlock();
void TestTransitiveRejectionError();
void TestMetricsAcceptedError();
void TestMetricsRejectedError();
void TestGracefulFailureHandling();
void TestMetricsAccuracyDuringErrors();

// Transitive voting on the transitive engine.
void TestRecordPollTransitiveVotingTest();
void TestRecordPollTransitivelyResetConfidenceTest();
void TestErrorOnTransitiveRejectionTest();
void TestParentChildRejectionPropagation();
void TestConfidenceResetScenarios();

// Benchmarks of the benchmark engine, the engine's health report and the test blocks.
void BenchmarkAddSingleBlock(benchmark::State& b);
void BenchmarkAddBlockBatch100(benchmark::State& b);
void BenchmarkAddBlockBatch1000(benchmark::State& b);
void BenchmarkAddBlockBatch10000(benchmark::State& b);
void BenchmarkProcessSingleVote(benchmark::State& b);
void BenchmarkProcessVoteBatch100(benchmark::State& b);
void BenchmarkProcessVoteBatch1000(benchmark::State& b);
void BenchmarkChainReorgShallow(benchmark::State& b);
void BenchmarkChainReorgDeep(benchmark::State& b);
void BenchmarkChainReorgVeryDeep(benchmark::State& b);
void BenchmarkFinalizationCheck(benchmark::State& b);
void BenchmarkConcurrentBlockOperations(benchmark::State& b);
void BenchmarkMixedOperations(benchmark::State& b);
void BenchmarkEngineStartStop(benchmark::State& b);
void BenchmarkHealthCheck(benchmark::State& b);
void BenchmarkBlockVerification(benchmark::State& b);
void BenchmarkBlockAcceptance(benchmark::State& b);
void BenchmarkBlockRejection(benchmark::State& b);
void BenchmarkMemoryUsageLargeChain(benchmark::State& b);
void BenchmarkBlockAdditionTable(testkit::SubBenchmarks& b);  // size-1 ... size-10000
void BenchmarkGetBlock(benchmark::State& b);
void BenchmarkBootstrapping(benchmark::State& b);

}  // namespace lcc::chain
