#!/usr/bin/python3
"""chain_test lists its tests and benchmarks exactly in table order, and runs no benchmark
unless one is selected."""
import subprocess
import sys
import unittest

CHAIN_TEST = sys.argv.pop(1) if len(sys.argv) > 1 else None

TESTS = """
TestConsensusVoting TestConflictResolution TestMultipleBlocks TestChainReorg
TestConcurrentRequests TestFinality TestRestartPreservesState TestInvalidBlockHandling
TestHighLoadScenario TestNew TestStart TestStop TestHealthCheck TestGetBlock TestChainWorkflow
TestErrorOnAccept TestErrorOnRejectSibling TestMetricsProcessingError TestErrorOnAddDecidedBlock
TestTransitiveRejectionError TestMetricsAcceptedError TestMetricsRejectedError
TestGracefulFailureHandling TestMetricsAccuracyDuringErrors TestRecordPollTransitiveVotingTest
TestRecordPollTransitivelyResetConfidenceTest TestErrorOnTransitiveRejectionTest
TestParentChildRejectionPropagation TestConfidenceResetScenarios
""".split()

BENCHMARKS = """
BenchmarkAddSingleBlock BenchmarkAddBlockBatch100 BenchmarkAddBlockBatch1000
BenchmarkAddBlockBatch10000 BenchmarkProcessSingleVote BenchmarkProcessVoteBatch100
BenchmarkProcessVoteBatch1000 BenchmarkChainReorgShallow BenchmarkChainReorgDeep
BenchmarkChainReorgVeryDeep BenchmarkFinalizationCheck BenchmarkConcurrentBlockOperations
BenchmarkMixedOperations BenchmarkEngineStartStop BenchmarkHealthCheck BenchmarkBlockVerification
BenchmarkBlockAcceptance BenchmarkBlockRejection BenchmarkMemoryUsageLargeChain
BenchmarkBlockAdditionTable/size-1 BenchmarkBlockAdditionTable/size-10
BenchmarkBlockAdditionTable/size-100 BenchmarkBlockAdditionTable/size-1000
BenchmarkBlockAdditionTable/size-10000 BenchmarkGetBlock BenchmarkBootstrapping
""".split()


def run(*args):
    return subprocess.run([CHAIN_TEST, *args], capture_output=True, text=True, timeout=300)


class Listing(unittest.TestCase):
    def test_tests_in_table_order(self):
        r = run("--gtest_list_tests")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["chain."] + TESTS)

    def test_benchmarks_in_table_order(self):
        r = run("--benchmark_list_tests=true", "--benchmark_filter=.")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), BENCHMARKS)

    def test_a_run_without_benchmark_selection_runs_none(self):
        r = run("--gtest_filter=chain.TestNew")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("Benchmark", r.stdout + r.stderr)
        self.assertIn("ok  \tengine/chain", r.stdout)

    def test_unknown_flag(self):
        r = run("--gtest_filter=chain.TestNew", "--no-such-flag")
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown flag: --no-such-flag", r.stderr)
        self.assertNotIn("TestNew", r.stdout)


if __name__ == "__main__":
    unittest.main()
