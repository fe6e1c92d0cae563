// The runner's command line, read and checked in full before anything runs, and the name
// matching that selection uses. Plain values and pure functions; the runner calls them once, on
// its own thread, before any test starts.

#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace lcc::testkit {

// What the command line asks of the runner, read and checked before anything runs.
struct CommandLine {
  std::string error;  // the one line that refuses the command line; empty when it is usable

  bool benchmarksSelected = false;   // --benchmark_filter or --benchmark_list_tests given
  bool benchmarkListing = false;     // --benchmark_list_tests: list, run nothing
  std::string benchmarkFilter = ".";  // as given
  std::int64_t fixedIterations = 0;  // from --benchmark_min_time=<N>x
  int repetitions = 1;
  bool warmupTimeGiven = false;      // --benchmark_min_warmup_time
  std::string format = "console";    // --benchmark_format
  std::string outFormat = "json";    // --benchmark_out_format
  std::string out;                   // --benchmark_out
  std::string benchmarkColor = "auto";
  bool countersTabular = false;

  bool testFilterGiven = false;
  std::string testFilter = "*";  // --gtest_filter as given
  std::vector<std::string> testPositives, testNegatives;  // its patterns
  bool testPositiveAll = true;

  // Whether stdout is reserved for the benchmark results in a machine format.
  bool MachineStdout() const { return format != "console"; }

  // Whether pattern selects the test; a pattern without a '.' names tests within the suite.
  static bool PatternSelects(std::string_view pattern, std::string_view suite,
                             std::string_view name);
  bool TestSelected(std::string_view suite, std::string_view name) const;
  // Whether --benchmark_filter selects the benchmark of that name, as the benchmark runner
  // would match it ("-" in front selects the names that do not match).
  bool BenchmarkSelected(const std::string& name) const;

  std::regex benchmarkRegex{"."};
  bool benchmarkFilterNegative = false;
};

// Checks every flag either library takes and rewrites the ones whose spelling the libraries
// read differently (boolean words, seconds with a unit, fixed iteration counts, bare test
// names), so that what runs is what was checked. suite is the test suite's name.
CommandLine ReadCommandLine(std::vector<char*>& args, std::vector<std::string>& owned,
                            std::string_view suite);

// Whether a GoogleTest filter pattern (one of the ':'-separated parts) matches the whole of
// name: '*' any text, '?' one character.
bool GlobMatches(std::string_view pattern, std::string_view name);

}  // namespace lcc::testkit
