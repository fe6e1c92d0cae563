// The glue between the registration tables and GoogleTest / Google Benchmark. The order is
// fixed: the packages' start-up (ending with SetPackage), the runner's construction, then one Run
// on the calling thread. The runner borrows the tables, which must outlive it.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lcc::testkit {

// A test: its body reports through GoogleTest's assertions. Results (XML, JSON) place the test
// where its function is written, or at its table entry (file, line) without debug information.
struct TestEntry {
  const char* name;
  void (*fn)();
  const char* file = __builtin_FILE();
  int line = __builtin_LINE();
};

// Collects the named sub-benchmarks of a benchmark table; each one is run and measured as a
// benchmark of its own, listed as "<table>/<name>".
class SubBenchmarks {
 public:
  void Run(std::string name, std::function<void(benchmark::State&)> fn) {
    subs_.push_back({std::move(name), std::move(fn)});
  }

 private:
  friend class Runner;
  struct Sub {
    std::string name;
    std::function<void(benchmark::State&)> fn;
  };
  std::vector<Sub> subs_;
};

// A benchmark: either a body of its own, or a table that names sub-benchmarks.
struct BenchmarkEntry {
  const char* name;
  void (*fn)(benchmark::State&) = nullptr;
  void (*table)(SubBenchmarks&) = nullptr;
};

struct FuzzEntry {
  const char* name;
  int (*fn)(const std::uint8_t* data, std::size_t size);
};

struct ExampleEntry {
  const char* name;
  void (*fn)();
  const char* output;
};

// Records the package under test, for the run's verdict line. Called during start-up, before
// the runner is made.
void SetPackage(std::string_view importPath);

// Runs the selected tests in table order, then the selected benchmarks in table order; the
// command line belongs to GoogleTest and Google Benchmark, and every value on it is checked
// before anything runs. Benchmarks run only when --benchmark_filter (or --benchmark_list_tests)
// asks for them. --benchmark_min_time=<N>x runs every selected benchmark for exactly N
// iterations; names stay as registered. A fatal signal or an uncaught exception ends the run
// with a report of what was running and where.
class Runner {
 public:
  Runner(std::span<const TestEntry> tests, std::span<const BenchmarkEntry> benchmarks,
         std::span<const FuzzEntry> fuzzTargets, std::span<const ExampleEntry> examples);

  // The process exit status: 0 when every selected test and benchmark passed, 1 when one
  // failed, 2 for a command line that neither runner understands.
  int Run(int argc, char** argv);

 private:
  struct RunState;
  // The phases of a run, in order, over its one state. The first three return the exit
  // status for a run that ends there, or -1 to go on.
  static int ReadCommand(RunState& s);
  static void InstallStops(RunState& s);
  static int OpenDestinations(RunState& s);
  void RunTests(RunState& s) const;
  void RunBenchmarks(RunState& s) const;
  static int Conclude(RunState& s);

  void RegisterTests() const;
  void WarnOnEmptyTestSelection(const RunState& s) const;
  struct Selected;
  std::vector<Selected> SelectBenchmarks(const RunState& s) const;

  std::span<const TestEntry> tests_;
  std::span<const BenchmarkEntry> benchmarks_;
  std::span<const FuzzEntry> fuzzTargets_;
  std::span<const ExampleEntry> examples_;
};

}  // namespace lcc::testkit
