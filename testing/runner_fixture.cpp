// A runner with a table of its own, for checking the runner's contract: one test passes, one
// fails, one benchmark allocates a known amount, one reports an error, a table allocates nothing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testing/alloc_counter.h"
#include "testing/runner.h"

namespace {

void TestPasses() { EXPECT_EQ(1 + 1, 2); }
void TestFails() {
  ADD_FAILURE() << "this test always fails";
  // A failed requirement prints both values.
  const int decided = 3;
  EXPECT_EQ(decided, 2);
}

void BenchmarkThreeAllocs(benchmark::State& b) {
  std::vector<char> setup(4096);  // set-up is not counted
  benchmark::DoNotOptimize(setup.data());
  lcc::testkit::ReportAllocs(b);
  for (auto _ : b) {
    for (int i = 0; i < 3; ++i) {
      void* p = ::operator new(40);  // a call, unlike a new-expression, is never elided
      benchmark::DoNotOptimize(static_cast<const void*>(p));
      ::operator delete(p);
    }
  }
}

void BenchmarkReportsError(benchmark::State& b) {
  for (auto _ : b) b.SkipWithError("the code under measurement failed");
}

void BenchmarkSizes(lcc::testkit::SubBenchmarks& b) {
  for (int size : {1, 10}) {
    b.Run("size-" + std::to_string(size), [size](benchmark::State& s) {
      lcc::testkit::ReportAllocs(s);  // allocates nothing
      for (auto _ : s) benchmark::DoNotOptimize(size);
    });
  }
}

constexpr std::array<lcc::testkit::TestEntry, 2> kTests{{
    {"TestPasses", TestPasses},
    {"TestFails", TestFails},
}};
constexpr std::array<lcc::testkit::BenchmarkEntry, 3> kBenchmarks{{
    {"BenchmarkThreeAllocs", BenchmarkThreeAllocs},
    {"BenchmarkReportsError", BenchmarkReportsError},
    {"BenchmarkSizes", nullptr, BenchmarkSizes},
}};
constexpr std::array<lcc::testkit::FuzzEntry, 0> kFuzzTargets{};
constexpr std::array<lcc::testkit::ExampleEntry, 0> kExamples{};

}  // namespace

int main(int argc, char** argv) {
  lcc::testkit::SetPackage("testing/fixture");
  lcc::testkit::Runner runner(kTests, kBenchmarks, kFuzzTargets, kExamples);
  return runner.Run(argc, argv);
}
