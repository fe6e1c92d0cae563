// chain_floors: measures the steps that chain_test's benchmarks are made of (floor_steps.h), and
// each benchmark's own iteration warm in this process ("warm/<name>": nothing paid for the first
// time), as a Google Benchmark run whose record (--benchmark_out) tools/bench/floors composes
// into each benchmark's floor.
//
//   chain_floors [--sizes=N[,N...]] [Google Benchmark flags]
//
// Each step runs 5 repetitions interleaved at random; its figure is the best of them. The sized
// steps (map fills, appends) run at each of the sizes given. The record's context names the
// table's benchmarks, the iteration count and the engine's finalization threshold, so that the
// composition needs nothing else from the build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain/benchmarks/benchmarks.h"
#include "engine/chain/models/benchmark_engine.h"
#include "engine/chain/workloads/benchmark_workloads.h"
#include "engine/chain/workloads/parameters.h"
#include "testing/command_line.h"
#include "tools/bench/chain_floors/floor_steps.h"

namespace lcc::chain::floors {
namespace {

// The table's fixed count; sanitizer builds, which measure nothing, run one iteration.
#ifdef LCC_FLOOR_ONE_ITERATION
constexpr int kIterations = 1;
#else
constexpr int kIterations = static_cast<int>(params::iterations);
#endif
constexpr int kRepetitions = 5;

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The benchmark's own iteration, warm; the concurrent one as its tasks in turn.
void ConcurrentTasksInTurn(benchmark::State& b) {
  bench::ConcurrentBlockOperations w;
  if (w.SetUp()) return b.SkipWithError("set-up failed");
  for (auto _ : b) {
    if (w.RunRoutinesInTurn() || w.Restart()) return b.SkipWithError("iteration failed");
  }
}

void RegisterWarm(std::vector<benchmark::internal::Benchmark*>& runs) {
#define LCC_WARM(name)                                                                           \
  runs.push_back(                                                                                \
      benchmark::RegisterBenchmark("warm/" #name, &(name) == &BenchmarkConcurrentBlockOperations \
                                                      ? ConcurrentTasksInTurn                    \
                                                      : (name))                                  \
          ->Iterations(kIterations)                                                              \
          ->Unit(benchmark::kNanosecond));
#define LCC_NO_WARM(name)
  LCC_CHAIN_BENCHMARKS(LCC_WARM, LCC_NO_WARM)
#undef LCC_WARM
#undef LCC_NO_WARM
}

// The names of the table's benchmarks, in order, comma-separated.
std::string Table() {
  std::string names;
  const auto add = [&names](const std::string& name) {
    names += (names.empty() ? "" : ",") + name;
  };
#define LCC_NAME(name) add(#name);
#define LCC_SUB_NAMES(name) \
  for (const std::size_t n : params::name::sizes) add(#name "/size-" + std::to_string(n));
  LCC_CHAIN_BENCHMARKS(LCC_NAME, LCC_SUB_NAMES)
#undef LCC_NAME
#undef LCC_SUB_NAMES
  return names;
}

// The sizes of a --sizes value, each a whole number above 0; false when one is not.
bool ReadSizes(std::string_view list, std::vector<std::size_t>& sizes) {
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, end - start);
    std::size_t n = 0;
    const auto [at, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    // Up to a million entries: a fill of more would take longer than the whole table.
    if (ec != std::errc() || at != item.data() + item.size() || n == 0 || n > 1'000'000) {
      return false;
    }
    sizes.push_back(n);
    start = end + 1;
  }
  return true;
}

}  // namespace
}  // namespace lcc::chain::floors

int main(int argc, char** argv) {
  using namespace lcc::chain::floors;
  // Interleaved at random, each step's repetitions are spread over the whole run, and a slow
  // spell of the machine cannot take all of them. A later
  // --benchmark_enable_random_interleaving overrides this.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> rest = {argv[0], interleave};
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kFlag = "--sizes=";
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::printf(
          "%s [--sizes=N[,N...]] [Google Benchmark flags]\n"
          "  Measures the steps of chain_test's benchmarks, the sized ones at each N, and each\n"
          "  benchmark's own iteration warm; tools/bench/floors composes the floors from the\n"
          "  record (--benchmark_out).\n\n",
          argv[0]);
    }
    if (!arg.starts_with(kFlag)) {
      rest.push_back(argv[i]);
    } else if (!ReadSizes(arg.substr(kFlag.size()), sizes)) {
      std::fprintf(stderr,
                   "%s: invalid flag value %s: sizes are whole numbers from 1 to 1000000, "
                   "separated by commas\n",
                   argv[0], argv[i]);
      return 2;
    }
  }
  // The same checks as chain_test's: a value that cannot be used is refused before anything runs.
  std::vector<std::string> owned;
  owned.reserve(rest.size());  // the arguments point into it
  if (const lcc::testkit::CommandLine cl = lcc::testkit::ReadCommandLine(rest, owned, "floors");
      !cl.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], cl.error.c_str());
    return 2;
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

  std::vector<benchmark::internal::Benchmark*> runs = RegisterSteps(kIterations, sizes);
  RegisterWarm(runs);
  for (benchmark::internal::Benchmark* b : runs) {
    // The best of the repetitions is each figure; the console shows it beside the others.
    b->Repetitions(kRepetitions)->ComputeStatistics("min", Min)->DisplayAggregatesOnly(true);
  }
  benchmark::AddCustomContext("floors_table", Table());
  benchmark::AddCustomContext("floors_iterations", std::to_string(kIterations));
  benchmark::AddCustomContext("floors_finalization_voters",
                              std::to_string(lcc::chain::kFinalizationVoters));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
