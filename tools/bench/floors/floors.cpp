// chain_floors: what each benchmark of chain_test's table must at least cost, and how far the
// measured figures are from it.
//
//   chain_floors [--measured=RECORD.json[,RECORD.json...] ...] [Google Benchmark flags]
//
// It measures the steps (floor_steps.h), best of 5 repetitions interleaved at random, and
// each benchmark's own iteration warm in this process ("warm": nothing paid for the first time),
// then prints for every benchmark its floor, the sum of the steps its iteration cannot do
// without, and, per --measured column, the median time and allocations of chain_test's runs in
// its records (its --benchmark_out JSON, or a record of tools/bench/benchab), with the last column's
// time / floor. The steps' runs go to stderr, the table to stdout.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/chain/benchmarks/benchmarks.h"
#include "tools/bench/floors/floor_steps.h"
#include "engine/chain/models/benchmark_engine.h"
#include "engine/chain/workloads/benchmark_workloads.h"
#include "testing/command_line.h"
#include "testing/reporters.h"

namespace lcc::chain::floors {
namespace {

constexpr int kIterations = LCC_FLOOR_ITERATIONS;  // chain_test's fixed count
constexpr int kRepetitions = 5;
constexpr const char* kWarmPrefix = "warm/";

// The best time per iteration of every step and warm run, in nanoseconds.
class Costs {
 public:
  void Set(std::string name, double ns) { ns_[std::move(name)] = ns; }
  // NaN when the step was not run (a --benchmark_filter left it out), so that every floor that
  // needs it is NaN too.
  double operator()(const std::string& name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() ? std::nan("") : it->second;
  }

 private:
  std::map<std::string, double, std::less<>> ns_;
};

// Keeps the minimum of each run's repetitions; shows the runs on the console as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector(Costs& costs, OutputOptions options) : ConsoleReporter(options), costs_(costs) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name == "min") {
        costs_.Set(r.run_name.function_name,
                   r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Costs& costs_;
};

// The steps of the operations that several benchmarks share.
double BuildChild(const Costs& c) { return c(kGenerateTestID) + c(kClock) + c(kBlockNewDelete); }

// AddBlock of a new block, into maps that grow to n blocks: its share of their fills.
double AddNewBlock(const Costs& c, std::size_t n) {
  const double fills = c(Fill("blocks", n)) + c(Fill("heights", n)) + c(Fill("votes", n));
  return c(kLock) + fills / static_cast<double>(n);
}

// AddVote for a block that has its vote map, into a map that grows to n voters.
double AddVote(const Costs& c, std::size_t n) {
  return c(kLock) + c(kFindHit) + c(Fill("voters", n)) / static_cast<double>(n);
}

// Restart, then n new blocks.
double Batch(const Costs& c, std::size_t n) {
  return c(kEngineRestart) + static_cast<double>(n) * AddNewBlock(c, n);
}

double VoteBatch(const Costs& c, std::size_t voters) {
  const double v = static_cast<double>(voters);
  // The ten blocks' entries in the new vote map, then every vote.
  double floor = c(Fill("votes", 10)) + 10 * v * AddVote(c, voters);
  if (voters >= kFinalizationVoters) {
    // From the 67th voter on, each vote marks its block again.
    floor += c(Fill("finalized", 10)) + 10 * (v - kFinalizationVoters) * c(kFindHit);
  }
  return floor;
}

// Adding the fork's blocks again, then the walk from its tip down to the finalized block under it,
// looking at every block stored at each height on the way.
double Reorg(const Costs& c, std::size_t chainLength, std::size_t depth) {
  const double fork = static_cast<double>(chainLength - depth);
  const double n = kIterations;
  // A block already stored: two hits, its height's list found and appended to.
  const double adds =
      fork * (c(kLock) + 2 * c(kFindHit) + c(kFindHeight) + c(Append(kIterations)) / n);
  // Iteration i finds the main chain's block and i copies of the fork's at each fork height:
  // 1 + (n + 1) / 2 blocks on average over the run.
  const double examined = fork * (1 + (n + 1) / 2);
  const double walk =
      c(kLock) + (fork + 1) * c(kFindHeight) + examined * c(kFindMiss) + c(kFindHit);
  return adds + walk;
}

// Ten tasks on one lock. Either they take turns, a task at a time, and the floor is the sum of
// every step; or their unlocked steps overlap on up to ten cores, and then each of the 6000
// takings of the lock moves it (at least its cache line) to another core, while the locked
// steps still cannot overlap. The floor is the cheaper of the two.
double Concurrent(const Costs& c) {
  using W = bench::ConcurrentBlockOperations;
  constexpr std::size_t kBlocks = W::concurrency * W::blocksPerRoutine;
  const double blocks = kBlocks;
  const double votes = 5 * blocks;
  const double takings = blocks + votes;
  // The tasks share the heights: each height's list gets one block per task.
  const double locked =
      takings * c(kLock) + c(Fill("blocks", kBlocks)) + c(Fill("votes", kBlocks)) +
      c(Fill("heights", W::blocksPerRoutine)) +
      (blocks - W::blocksPerRoutine) * (c(kFindHeight) + c(Append(kIterations)) / kIterations) +
      votes * c(kFindHit) + blocks * c(Fill("voters", 5));
  const double unlocked = blocks * BuildChild(c) + votes * c(kGenerateTestNodeID);
  const double cores =
      std::min<double>(W::concurrency, std::max(1U, std::thread::hardware_concurrency()));
  // A handover iteration is two passes of a line; each taking moves at least the lock's.
  const double overlapped =
      std::max(locked + takings * c(kHandover) / 2, (locked + unlocked) / cores);
  return c(kEngineRestart) + c(kWake) + std::min(locked + unlocked, overlapped);
}

double Mixed(const Costs& c) {
  // Block j gets min(30 + j % 40, 50) votes; a voter map's fill cost is linear in its size between
  // 30 and 50 voters, which grow it to the same capacity.
  const auto fillVoters = [&c](double k) {
    const double at30 = c(Fill("voters", 30)), at50 = c(Fill("voters", 50));
    return at30 + (at50 - at30) * (k - 30) / 20;
  };
  double floor = Batch(c, 100);
  for (std::size_t j = 0; j < 100; ++j) {
    const double k = static_cast<double>(std::min<std::size_t>(30 + j % 40, 50));
    floor += k * (c(kLock) + c(kFindHit)) + fillVoters(k);
    if (j % 10 == 0) floor += c(kLockShared) + c(kFindMissEmpty);
    // Nothing is finalized: the walk goes down to height 1, one block at each height.
    if (j % 20 == 0 && j > 0) {
      floor += c(kLock) + static_cast<double>(j + 1) * (c(kFindHeight) + c(kFindMissEmpty));
    }
  }
  return floor;
}

double LargeChain(const Costs& c) {
  return c(kEngineLifetime) + 10000 * (BuildChild(c) + AddNewBlock(c, 10000)) +
         100 * (50 * (c(kGenerateTestNodeID) + c(kLock) + c(kFindHit)) + c(Fill("voters", 50)));
}

struct Model {
  std::string benchmark;
  std::function<double(const Costs&)> floor;
};

// Every benchmark of the table, in its order, with what one iteration must do.
std::vector<Model> Models() {
  const double n = kIterations;
  std::vector<Model> m = {
      {"BenchmarkAddSingleBlock",
       [](const Costs& c) { return BuildChild(c) + AddNewBlock(c, kIterations); }},
      {"BenchmarkAddBlockBatch100", [](const Costs& c) { return Batch(c, 100); }},
      {"BenchmarkAddBlockBatch1000", [](const Costs& c) { return Batch(c, 1000); }},
      {"BenchmarkAddBlockBatch10000", [](const Costs& c) { return Batch(c, 10000); }},
      {"BenchmarkProcessSingleVote",
       [n](const Costs& c) {
         // One block's voters grow to n; from the 67th on each marks the block again.
         return c(kGenerateTestNodeID) + AddVote(c, kIterations) +
                std::max(0.0, n - kFinalizationVoters) / n * c(kFindHit);
       }},
      {"BenchmarkProcessVoteBatch100", [](const Costs& c) { return VoteBatch(c, 100); }},
      {"BenchmarkProcessVoteBatch1000", [](const Costs& c) { return VoteBatch(c, 1000); }},
      {"BenchmarkChainReorgShallow", [](const Costs& c) { return Reorg(c, 10, 5); }},
      {"BenchmarkChainReorgDeep", [](const Costs& c) { return Reorg(c, 100, 50); }},
      {"BenchmarkChainReorgVeryDeep", [](const Costs& c) { return Reorg(c, 1000, 500); }},
      {"BenchmarkFinalizationCheck",
       [](const Costs& c) {
         // Every third of the 1000 blocks is finalized.
         return c(kLockShared) + (334 * c(kFindHit) + 666 * c(kFindMiss)) / 1000;
       }},
      {"BenchmarkConcurrentBlockOperations", Concurrent},
      {"BenchmarkMixedOperations", Mixed},
      {"BenchmarkEngineStartStop",
       [](const Costs& c) {
         return c(kEngineLifetime) + 10 * (BuildChild(c) + AddNewBlock(c, 10));
       }},
      {"BenchmarkHealthCheck", [](const Costs& c) { return c(kHealthReport); }},
      {"BenchmarkBlockVerification", [](const Costs& c) { return c(kReadEntry); }},
      {"BenchmarkBlockAcceptance", BuildChild},
      {"BenchmarkBlockRejection", BuildChild},
      {"BenchmarkMemoryUsageLargeChain", LargeChain},
  };
  for (const std::size_t size : {1, 10, 100, 1000, 10000}) {
    m.push_back({"BenchmarkBlockAdditionTable/size-" + std::to_string(size),
                 [size](const Costs& c) { return Batch(c, size); }});
  }
  m.push_back({"BenchmarkGetBlock", [](const Costs& c) { return 2 * c(kReadEntry); }});
  m.push_back({"BenchmarkBootstrapping", [](const Costs&) { return 0.0; }});
  // Every timed iteration also pays the runner's own share at this count.
  for (Model& model : m) {
    model.floor = [f = std::move(model.floor)](const Costs& c) { return f(c) + c(kHarness); };
  }
  return m;
}

// Names every benchmark of the table that Models leaves out; a table grown without its floor
// is an error, not a shorter table.
std::vector<std::string> Unmodelled() {
  const std::vector<Model> models = Models();
  const auto has = [&models](const std::string& name, bool sub) {
    return std::any_of(models.begin(), models.end(), [&](const Model& m) {
      return sub ? m.benchmark.starts_with(name + "/") : m.benchmark == name;
    });
  };
  std::vector<std::string> missing;
#define LCC_CHECK(name) \
  if (!has(#name, false)) missing.push_back(#name);
#define LCC_CHECK_SUB(name) \
  if (!has(#name, true)) missing.push_back(#name);
  LCC_CHAIN_BENCHMARKS(LCC_CHECK, LCC_CHECK_SUB)
#undef LCC_CHECK
#undef LCC_CHECK_SUB
  return missing;
}

// The benchmark's own iteration, warm; the concurrent one as its tasks in turn.
void ConcurrentTasksInTurn(benchmark::State& b) {
  bench::ConcurrentBlockOperations w;
  if (w.SetUp()) return b.SkipWithError("set-up failed");
  for (auto _ : b) {
    if (w.RunRoutinesInTurn() || w.Restart()) return b.SkipWithError("iteration failed");
  }
}

void RegisterWarm(std::vector<benchmark::internal::Benchmark*>& runs) {
#define LCC_WARM(name)                                                                            \
  runs.push_back(benchmark::RegisterBenchmark(                                                    \
                     (std::string(kWarmPrefix) + #name).c_str(),                                  \
                     &name == &BenchmarkConcurrentBlockOperations ? ConcurrentTasksInTurn : name) \
                     ->Iterations(kIterations)                                                    \
                     ->Unit(benchmark::kNanosecond));
#define LCC_NO_WARM(name)
  LCC_CHAIN_BENCHMARKS(LCC_WARM, LCC_NO_WARM)
#undef LCC_WARM
#undef LCC_NO_WARM
}

// A record's figures per benchmark: the medians of its iteration entries.
struct Measured {
  std::string label;
  std::map<std::string, double> ns, allocs;
};

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The text under key, def when there is none, and "" when it is not a text.
std::string Text(const nlohmann::json& e, const char* key, const char* def) {
  if (!e.contains(key)) return def;
  return e[key].is_string() ? e[key].get<std::string>() : "";
}

// Adds a record's iteration entries to ns and allocs; false, with why, when it cannot be read as
// one.
bool Read(const std::string& path, std::map<std::string, std::vector<double>>& ns,
          std::map<std::string, std::vector<double>>& allocs, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot be opened";
    return false;
  }
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (record.is_discarded() || !record.is_object() || !record.contains("benchmarks") ||
      !record["benchmarks"].is_array()) {
    why = "is not a Google Benchmark JSON record";
    return false;
  }
  static const std::map<std::string, double> perUnit = {
      {"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
  bool any = false;
  for (const nlohmann::json& e : record["benchmarks"]) {
    if (!e.is_object() || Text(e, "run_type", "iteration") != "iteration") continue;
    if (!e.contains("name") || !e["name"].is_string() || !e.contains("real_time") ||
        !e["real_time"].is_number()) {
      continue;
    }
    const auto unit = perUnit.find(Text(e, "time_unit", "ns"));
    if (unit == perUnit.end()) continue;
    std::string name = e["name"];
    // Records of older builds name runs at a fixed count "<name>/iterations:<N>".
    if (const std::size_t at = name.rfind("/iterations:"); at != std::string::npos) {
      name.resize(at);
    }
    ns[name].push_back(e["real_time"].get<double>() * unit->second);
    if (e.contains("allocs/op") && e["allocs/op"].is_number()) {
      allocs[name].push_back(e["allocs/op"].get<double>());
    }
    any = true;
  }
  if (!any) why = "holds no benchmark runs";
  return any;
}

// One column: the records of a comma-separated list, labelled by the first one's name up to its
// first dot ("old" for benchab.out/old.json).
bool ReadColumn(std::string_view paths, Measured& out, std::string& why) {
  std::map<std::string, std::vector<double>> ns, allocs;
  for (std::size_t start = 0; start <= paths.size();) {
    std::size_t end = paths.find(',', start);
    if (end == std::string_view::npos) end = paths.size();
    const std::string path(paths.substr(start, end - start));
    if (path.empty()) {
      why = "list names an empty path";
      return false;
    }
    if (!Read(path, ns, allocs, why)) {
      why = "the file " + path + " " + why;
      return false;
    }
    if (out.label.empty()) {
      const std::size_t slash = path.find_last_of('/');
      out.label = path.substr(slash == std::string::npos ? 0 : slash + 1);
      out.label.resize(std::min(out.label.find('.'), out.label.size()));
    }
    start = end + 1;
  }
  for (auto& [name, v] : ns) out.ns[name] = Median(std::move(v));
  for (auto& [name, v] : allocs) out.allocs[name] = Median(std::move(v));
  return true;
}

std::string Time(double ns) {
  if (std::isnan(ns)) return "-";
  const char* unit = "ns";
  if (ns >= 1e6) {
    ns /= 1e6;
    unit = "ms";
  } else if (ns >= 1e4) {
    ns /= 1e3;
    unit = "us";
  }
  const int decimals = ns >= 100 ? 0 : ns >= 10 ? 1 : ns >= 1 ? 2 : 3;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, ns, unit);
  return buf;
}

double Lookup(const std::map<std::string, double>& m, const std::string& name) {
  const auto it = m.find(name);
  return it == m.end() ? std::nan("") : it->second;
}

void PrintTable(const Costs& costs, const std::vector<Measured>& records) {
  std::printf("%-42s %10s %10s", "benchmark", "floor", "warm");
  for (const Measured& r : records) std::printf(" %10s", r.label.substr(0, 10).c_str());
  if (!records.empty()) std::printf(" %8s  %s", "/ floor", "allocs/op");
  std::printf("\n");
  for (const Model& m : Models()) {
    const double floor = m.floor(costs);
    std::printf("%-42s %10s %10s", m.benchmark.c_str(), Time(floor).c_str(),
                Time(costs(kWarmPrefix + m.benchmark)).c_str());
    for (const Measured& r : records) std::printf(" %10s", Time(Lookup(r.ns, m.benchmark)).c_str());
    if (!records.empty()) {
      const double ratio = Lookup(records.back().ns, m.benchmark) / floor;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%.2f", ratio);
      std::printf(" %8s ", std::isnan(ratio) ? "-" : buf);
      const char* sep = " ";
      for (const Measured& r : records) {
        const double a = Lookup(r.allocs, m.benchmark);
        std::printf("%s%s", sep, std::isnan(a) ? "-" : lcc::testkit::PlainNumber(a).c_str());
        sep = " -> ";
      }
    }
    std::printf("\n");
  }
}

}  // namespace
}  // namespace lcc::chain::floors

int main(int argc, char** argv) {
  using namespace lcc::chain::floors;
  std::vector<Measured> records;
  // Each figure is the best of its repetitions; interleaved at random with the other steps'
  // repetitions, those are spread over the whole run, and a slow spell of the machine cannot
  // take all of them. A later --benchmark_enable_random_interleaving overrides this.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> rest = {argv[0], interleave};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::printf(
          "%s [--measured=RECORD.json[,RECORD.json...] ...] [Google Benchmark flags]\n"
          "  Measures the steps of chain_test's benchmarks and prints each benchmark's floor, its\n"
          "  own iteration warm and, per --measured column (chain_test --benchmark_out JSON\n"
          "  records, or tools/bench/benchab's), the median time, time / floor and allocations.\n\n",
          argv[0]);
    }
    constexpr std::string_view kFlag = "--measured=";
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFlag)) {
      rest.push_back(argv[i]);
      continue;
    }
    Measured m;
    std::string why;
    if (!ReadColumn(arg.substr(kFlag.size()), m, why)) {
      std::fprintf(stderr, "%s: invalid flag value %s: %s\n", argv[0], argv[i], why.c_str());
      return 2;
    }
    records.push_back(std::move(m));
  }
  if (const std::vector<std::string> missing = Unmodelled(); !missing.empty()) {
    for (const std::string& name : missing) {
      std::fprintf(stderr, "chain_floors: %s has no floor model\n", name.c_str());
    }
    return 1;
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

  std::vector<benchmark::internal::Benchmark*> runs = RegisterSteps(kIterations);
  RegisterWarm(runs);
  for (benchmark::internal::Benchmark* b : runs) {
    // The best of the repetitions is each figure; only that is reported.
    b->Repetitions(kRepetitions)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
  }
  Costs costs;
  Collector collector(costs, isatty(STDERR_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
  collector.SetOutputStream(&std::cerr);
  collector.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  PrintTable(costs, records);
  return 0;
}
