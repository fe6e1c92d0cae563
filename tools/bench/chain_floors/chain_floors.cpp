// chain_floors: measures the steps that chain_test's benchmarks are made of (floors.h), and each
// benchmark's own iteration warm in this process ("warm/<name>": nothing paid for the first
// time), as a Google Benchmark run whose record (--benchmark_out) --compose turns into each
// benchmark's floor; --describe prints the table as the measuring tools read it.
//
//   chain_floors [--sizes=N[,N...]] [--dry_run] [Google Benchmark flags]
//   chain_floors --compose=RECORD
//   chain_floors --describe
//
// Each step runs 5 repetitions interleaved at random; its figure is the best of them. The sized
// steps (map fills, appends) run at each of the sizes given, by default those the floors ask
// for. The record's context names the iteration count and the engine's finalization threshold,
// so that the composition needs nothing else from the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain/benchmarks/benchmarks.h"
#include "engine/chain/models/benchmark_engine.h"
#include "testing/command_line.h"
#include "tools/bench/chain_floors/compose.h"
#include "tools/bench/chain_floors/floor_steps.h"

namespace lcc::chain::floors {
namespace {

// The table's fixed count; sanitizer builds, which measure nothing, run one iteration.
#ifdef LCC_FLOOR_ONE_ITERATION
constexpr int kIterations = 1;
#else
constexpr int kIterations = static_cast<int>(kTableIterations);
#endif
constexpr int kRepetitions = 5;

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void RegisterWarm(std::vector<benchmark::internal::Benchmark*>& runs) {
  for (const Row& row : Rows()) {
    runs.push_back(
        benchmark::RegisterBenchmark(("warm/" + row.name).c_str(), row.warm ? row.warm : row.body)
            ->Iterations(kIterations)
            ->Unit(benchmark::kNanosecond));
  }
}

constexpr const char* kUsage =
    "%s [--sizes=N[,N...]] [--dry_run] [Google Benchmark flags] | --compose=RECORD | "
    "--describe\n"
    "  Measures the steps of chain_test's benchmarks, the sized ones at each N (default: the\n"
    "  sizes the floors ask for), and each benchmark's own iteration warm, into a record\n"
    "  (--benchmark_out); --dry_run checks the command line and runs nothing. --compose prints\n"
    "  each benchmark's floor and warm figure from such a record as JSON; --describe prints\n"
    "  the table's benchmarks and counts as JSON.\n\n";

// The measuring run, once its own flags are taken out of args.
int Measure(std::vector<char*> args, std::vector<std::size_t> sizes) {
  // The same checks as chain_test's: a value that cannot be used is refused before anything runs.
  std::vector<std::string> owned;
  owned.reserve(args.size());  // the arguments point into it
  const testkit::CommandLine cl = testkit::ReadCommandLine(args, owned, "floors");
  if (!cl.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", args[0], cl.error.c_str());
    return 2;
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (cl.dryRun) return 0;  // --dry_run: the flags were checked, nothing is measured
  if (sizes.empty()) sizes = SizesAsked(kIterations);
  std::vector<benchmark::internal::Benchmark*> runs = RegisterSteps(kIterations, sizes);
  RegisterWarm(runs);
  for (benchmark::internal::Benchmark* b : runs) {
    // The best of the repetitions is each figure; the console shows it beside the others.
    b->Repetitions(kRepetitions)->ComputeStatistics("min", Min)->DisplayAggregatesOnly(true);
  }
  benchmark::AddCustomContext(kIterationsKey, std::to_string(kIterations));
  benchmark::AddCustomContext(kFinalizationVotersKey, std::to_string(kFinalizationVoters));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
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
  std::string compose;
  bool describe = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string error;
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, argv[0]);
      if (arg == "-h") return 0;
      rest.push_back(argv[i]);  // and Google Benchmark's flags
    } else if (arg.starts_with("--sizes=")) {
      if (!ReadSizes(arg.substr(arg.find('=') + 1), sizes)) {
        error = "sizes are whole numbers from 1 to 1000000, separated by commas";
      }
    } else if (arg.starts_with("--compose=")) {
      compose = arg.substr(arg.find('=') + 1);
      if (compose.empty()) error = "--compose needs a record";
    } else if (arg == "--describe") {
      describe = true;
    } else {
      rest.push_back(argv[i]);
    }
    if (!error.empty()) {
      std::fprintf(stderr, "%s: invalid flag value %s: %s\n", argv[0], argv[i], error.c_str());
      return 2;
    }
  }
  if (describe || !compose.empty()) {
    if (argc != 2) {
      std::fprintf(stderr, "%s: %s takes no other flag\n", argv[0],
                   describe ? "--describe" : "--compose");
      return 2;
    }
    return describe ? Describe() : Compose(compose);
  }
  return Measure(std::move(rest), std::move(sizes));
}
