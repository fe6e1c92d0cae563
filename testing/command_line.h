// The runner's command line, read and checked in full before anything runs, and the name
// matching that selection uses. Plain values and pure functions; the runner calls them once, on
// its own thread, before any test starts.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace lcc::testkit {

// What the command line asks of the runner, read and checked before anything runs.
struct CommandLine {
  std::string error;  // the one line that refuses the command line; empty when it is usable

  bool benchmarksSelected = false;    // --benchmark_filter or --benchmark_list_tests given
  bool benchmarkListing = false;      // --benchmark_list_tests: list, run nothing
  std::string benchmarkFilter = ".";  // as given
  std::int64_t fixedIterations = 0;   // from --benchmark_min_time=<N>x
  int repetitions = 1;
  bool warmupTimeGiven = false;    // --benchmark_min_warmup_time
  std::string format = "console";  // --benchmark_format
  std::string outFormat = "json";  // --benchmark_out_format
  std::string out;                 // --benchmark_out
  std::string testOutputKind;      // --gtest_output: "xml" or "json", empty when not given
  std::string testOutput;          // the file it names, as GoogleTest would name it
  std::string benchmarkColor = "auto";
  bool countersTabular = false;

  bool listTests = false;       // --gtest_list_tests
  bool deathTestChild = false;  // started by GoogleTest to run one death test

  // The runner's own diagnostics, taken by no library.
  std::string cpuProfile;  // --cpuprofile
  std::string memProfile;  // --memprofile
  std::int64_t memProfileRate =
      std::int64_t{512} * 1024;  // --memprofilerate: bytes between samples
  std::string mutexProfile;      // --mutexprofile
  double timeoutSeconds = 600;   // --timeout; 0: none
  std::string timeout = "10m";   // as given
  std::vector<int> cpus;         // --cpu: CPU counts to run each benchmark at

  bool testFilterGiven = false;
  std::string testFilter = "*";                     // --gtest_filter as given
  std::string testFilterSource = "--gtest_filter";  // or the environment variable that gave it
  std::string benchmarkFilterSource = "--benchmark_filter";
  std::vector<std::string> testPositives, testNegatives;  // its patterns
  bool testPositiveAll = true;

  // Whether stdout is reserved for the benchmark results in a machine format.
  bool MachineStdout() const { return format != "console"; }

  // Whether pattern selects the test; a pattern without a '.' names tests within the suite.
  static bool PatternSelects(std::string_view pattern, std::string_view suite,
                             std::string_view name);
  bool TestSelected(std::string_view suite, std::string_view name) const;
  // Whether --benchmark_filter selects the benchmark of that name ("-" in front selects the
  // names that do not match). Matched in time linear in the name, whatever the pattern.
  bool BenchmarkSelected(const std::string& name) const;

  std::shared_ptr<const re2::RE2> benchmarkRegex;  // null: every name
  bool benchmarkFilterNegative = false;
};

// An environment variable that stands for a flag: its name, its value, and the flag it stands
// for ("--gtest_repeat=3").
struct Variable {
  std::string name;
  std::string value;
  std::string flag;
};

// Checks every flag either library takes, and the environment variables given (see
// environment.h: read as the flags they stand for, ahead of the command line's, which win), and
// rewrites the ones whose spelling the libraries read differently (boolean words, seconds with
// a unit, fixed iteration counts, bare test names), so that what runs is what was checked.
// suite is the test suite's name. Also checks the variables GoogleTest reads while it runs
// (sharding, status files), and refuses two outputs that name one file.
CommandLine ReadCommandLine(std::vector<char*>& args, std::vector<std::string>& owned,
                            std::string_view suite, std::span<const Variable> environment = {});

// Whether name is the environment variable that stands for one of the flags checked here, as
// either library reads it at start-up (GTEST_REPEAT for --gtest_repeat). Allocates nothing.
bool IsFlagVariable(std::string_view name);

// Whether a GoogleTest filter pattern (one of the ':'-separated parts) matches the whole of
// name: '*' any text, '?' one character.
bool GlobMatches(std::string_view pattern, std::string_view name);

}  // namespace lcc::testkit
