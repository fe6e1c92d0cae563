// A runner whose table holds work that does not end by itself, for checking what stops a run
// from outside: a test whose worker thread never finishes, a benchmark that takes a
// millisecond per iteration, and a quick one to finish first.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "testing/runner.h"

namespace {

void TestPasses() { EXPECT_EQ(1 + 1, 2); }

[[gnu::noinline]] void WaitForever(const std::atomic<bool>& stop) {
  while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The test's own thread waits for a worker that waits for it in turn.
void TestWaitsForItsWorker() {
  std::atomic<bool> stop{false};
  std::thread worker([&stop] { WaitForever(stop); });
  worker.join();
}

void BenchmarkQuick(benchmark::State& b) {
  for (auto _ : b) benchmark::DoNotOptimize(b.iterations());
}

void BenchmarkMillisecond(benchmark::State& b) {
  for (auto _ : b) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

constexpr std::array<lcc::testkit::TestEntry, 2> kTests{{
    {"TestPasses", TestPasses},
    {"TestWaitsForItsWorker", TestWaitsForItsWorker},
}};
constexpr std::array<lcc::testkit::BenchmarkEntry, 2> kBenchmarks{{
    {"BenchmarkQuick", BenchmarkQuick},
    {"BenchmarkMillisecond", BenchmarkMillisecond},
}};
constexpr std::array<lcc::testkit::FuzzEntry, 0> kFuzzTargets{};
constexpr std::array<lcc::testkit::ExampleEntry, 0> kExamples{};

}  // namespace

int main(int argc, char** argv) {
  lcc::testkit::SetPackage("testing/slowfixture");
  lcc::testkit::Runner runner(kTests, kBenchmarks, kFuzzTargets, kExamples);
  return runner.Run(argc, argv);
}
