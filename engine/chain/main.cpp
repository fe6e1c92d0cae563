// The test driver: the package's registration tables, handed to the runner.
#include <array>

#include "database/meterdb/labels.h"
#include "engine/chain/chain_tests.h"
#include "engine/chain/chaintest/test_block.h"
#include "log/defaults.h"
#include "metric/metric.h"
#include "node/utils/sampler/rng.h"
#include "testing/runner.h"

namespace lcc::chain {
namespace {

using testkit::BenchmarkEntry;
using testkit::ExampleEntry;
using testkit::FuzzEntry;
using testkit::TestEntry;

// The element type and the length are deduced from the entries, so every entry has to be a
// TestEntry, and a new test needs only its own line here. The name is a plain string that nothing
// ties to the function beside it, so a rename must change both. Names and function addresses are
// constants, so no initialiser has to run before main reads the table.
constexpr std::array kTests{
    TestEntry{"TestConsensusVoting", TestConsensusVoting},
    TestEntry{"TestConflictResolution", TestConflictResolution},
    TestEntry{"TestMultipleBlocks", TestMultipleBlocks},
    TestEntry{"TestChainReorg", TestChainReorg},
    TestEntry{"TestConcurrentRequests", TestConcurrentRequests},
    TestEntry{"TestFinality", TestFinality},
    TestEntry{"TestRestartPreservesState", TestRestartPreservesState},
    TestEntry{"TestInvalidBlockHandling", TestInvalidBlockHandling},
    TestEntry{"TestHighLoadScenario", TestHighLoadScenario},
    TestEntry{"TestNew", TestNew},
    TestEntry{"TestStart", TestStart},
    TestEntry{"TestStop", TestStop},
    TestEntry{"TestHealthCheck", TestHealthCheck},
    TestEntry{"TestGetBlock", TestGetBlock},
    TestEntry{"TestChainWorkflow", TestChainWorkflow},
    TestEntry{"TestErrorOnAccept", TestErrorOnAccept},
    TestEntry{"TestErrorOnRejectSibling", TestErrorOnRejectSibling},
    TestEntry{"TestMetricsProcessingError", TestMetricsProcessingError},
    TestEntry{"TestErrorOnAddDecidedBlock", TestErrorOnAddDecidedBlock},
    TestEntry{"TestTransitiveRejectionError", TestTransitiveRejectionError},
    TestEntry{"TestMetricsAcceptedError", TestMetricsAcceptedError},
    TestEntry{"TestMetricsRejectedError", TestMetricsRejectedError},
    TestEntry{"TestGracefulFailureHandling", TestGracefulFailureHandling},
    TestEntry{"TestMetricsAccuracyDuringErrors", TestMetricsAccuracyDuringErrors},
    TestEntry{"TestRecordPollTransitiveVotingTest", TestRecordPollTransitiveVotingTest},
    TestEntry{"TestRecordPollTransitivelyResetConfidenceTest",
              TestRecordPollTransitivelyResetConfidenceTest},
    TestEntry{"TestErrorOnTransitiveRejectionTest", TestErrorOnTransitiveRejectionTest},
    TestEntry{"TestParentChildRejectionPropagation", TestParentChildRejectionPropagation},
    TestEntry{"TestConfidenceResetScenarios", TestConfidenceResetScenarios},
};

// BenchmarkBlockAdditionTable is the odd entry: its second field is null and its function sits in
// the third, so whatever walks this table must look at which one is set before calling.
// BenchmarkConcurrentBlockOperations is bound here to the function of that name, while
// floors_bench.cpp registers its one-thread variant under the same string, so equal names do not
// mean equal work there.
constexpr std::array kBenchmarks{
    BenchmarkEntry{"BenchmarkAddSingleBlock", BenchmarkAddSingleBlock},
    BenchmarkEntry{"BenchmarkAddBlockBatch100", BenchmarkAddBlockBatch100},
    BenchmarkEntry{"BenchmarkAddBlockBatch1000", BenchmarkAddBlockBatch1000},
    BenchmarkEntry{"BenchmarkAddBlockBatch10000", BenchmarkAddBlockBatch10000},
    BenchmarkEntry{"BenchmarkProcessSingleVote", BenchmarkProcessSingleVote},
    BenchmarkEntry{"BenchmarkProcessVoteBatch100", BenchmarkProcessVoteBatch100},
    BenchmarkEntry{"BenchmarkProcessVoteBatch1000", BenchmarkProcessVoteBatch1000},
    BenchmarkEntry{"BenchmarkChainReorgShallow", BenchmarkChainReorgShallow},
    BenchmarkEntry{"BenchmarkChainReorgDeep", BenchmarkChainReorgDeep},
    BenchmarkEntry{"BenchmarkChainReorgVeryDeep", BenchmarkChainReorgVeryDeep},
    BenchmarkEntry{"BenchmarkFinalizationCheck", BenchmarkFinalizationCheck},
    BenchmarkEntry{"BenchmarkConcurrentBlockOperations", BenchmarkConcurrentBlockOperations},
    BenchmarkEntry{"BenchmarkMixedOperations", BenchmarkMixedOperations},
    BenchmarkEntry{"BenchmarkEngineStartStop", BenchmarkEngineStartStop},
    BenchmarkEntry{"BenchmarkHealthCheck", BenchmarkHealthCheck},
    BenchmarkEntry{"BenchmarkBlockVerification", BenchmarkBlockVerification},
    BenchmarkEntry{"BenchmarkBlockAcceptance", BenchmarkBlockAcceptance},
    BenchmarkEntry{"BenchmarkBlockRejection", BenchmarkBlockRejection},
    BenchmarkEntry{"BenchmarkMemoryUsageLargeChain", BenchmarkMemoryUsageLargeChain},
    BenchmarkEntry{"BenchmarkBlockAdditionTable", nullptr, BenchmarkBlockAdditionTable},
    BenchmarkEntry{"BenchmarkGetBlock", BenchmarkGetBlock},
    BenchmarkEntry{"BenchmarkBootstrapping", BenchmarkBootstrapping},
};
// With no entries there is nothing to deduce from, so the element type and the zero length are
// written out. The table exists because the runner is constructed from all four.
constexpr std::array<FuzzEntry, 0> kFuzzTargets{};
constexpr std::array<ExampleEntry, 0> kExamples{};

// Package start-up, each package after the ones it uses; nothing here depends on the order in
// which static initialisers of different files run.
void Startup() {
  sampler::Init();
  metric::Init();
  meterdb::Init();
  log::Init();        // colour tables, internal package list, then the two start-up loggers
  // Has to come before anything else draws a test identifier: were one generated earlier in the
  // process, Genesis would end up with a later one.
  chaintest::Init();  // Genesis takes the first test identifier of the process
  // Set before main constructs the runner, so the name is in place whenever the runner reads it.
  testkit::SetPackage("engine/chain");
}

}  // namespace
}  // namespace lcc::chain

// Startup comes first because the tests and benchmarks in the tables rely on the packages it
// initialises.
int main(int argc, char** argv) {
  lcc::chain::Startup();
  // The four tables have static storage, so they outlive the runner whether it copies them or only
  // refers to them.
  lcc::testkit::Runner runner(lcc::chain::kTests, lcc::chain::kBenchmarks,
                              lcc::chain::kFuzzTargets, lcc::chain::kExamples);
  // The runner's result becomes the exit status of the process.
  return runner.Run(argc, argv);
}
