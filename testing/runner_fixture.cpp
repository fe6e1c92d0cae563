// A runner with a table of its own, for checking the runner's contract: one test passes, one
// fails, one benchmark allocates a known amount, one reports an error, one cannot start its
// thread, a table allocates nothing.
#include <gtest/gtest.h>

#include <array>
#include <system_error>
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

// What a body meets when the process is out of threads (std::thread's own failure).
void BenchmarkCannotStartThread(benchmark::State& b) {
  for (auto _ : b) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread");
  }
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
constexpr std::array<lcc::testkit::BenchmarkEntry, 4> kBenchmarks{{
    {"BenchmarkThreeAllocs", BenchmarkThreeAllocs},
    {"BenchmarkReportsError", BenchmarkReportsError},
    {"BenchmarkCannotStartThread", BenchmarkCannotStartThread},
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
