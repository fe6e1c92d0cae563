// A runner whose tests and benchmark end the process, for checking the crash report: a null
// dereference, an exception nothing catches, a death test that must still pass.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "testing/runner.h"

namespace {

int* volatile nowhere = nullptr;  // volatile: the compiler cannot see that it is null

[[gnu::noinline]] void DereferenceNull() { *nowhere = 1; }

void TestNullDereference() { DereferenceNull(); }

[[gnu::noinline]] void ThrowLogicError() { throw std::logic_error("the fixture's own failure"); }

void TestThrows() { ThrowLogicError(); }

void TestDeathTestStillWorks() {
  EXPECT_DEATH(DereferenceNull(), "");
  EXPECT_EXIT(std::abort(), ::testing::KilledBySignal(SIGABRT), "");
}

void BenchmarkThrows(benchmark::State& b) {
  for (auto _ : b) ThrowLogicError();
}

constexpr std::array<lcc::testkit::TestEntry, 3> kTests{{
    {"TestNullDereference", TestNullDereference},
    {"TestThrows", TestThrows},
    {"TestDeathTestStillWorks", TestDeathTestStillWorks},
}};
constexpr std::array<lcc::testkit::BenchmarkEntry, 1> kBenchmarks{{
    {"BenchmarkThrows", BenchmarkThrows},
}};
constexpr std::array<lcc::testkit::FuzzEntry, 0> kFuzzTargets{};
constexpr std::array<lcc::testkit::ExampleEntry, 0> kExamples{};

}  // namespace

int main(int argc, char** argv) {
  lcc::testkit::SetPackage("testing/crashfixture");
  lcc::testkit::Runner runner(kTests, kBenchmarks, kFuzzTargets, kExamples);
  return runner.Run(argc, argv);
}
