#include "testing/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/stack/stack.h"
#include "testing/alloc_counter.h"
#include "testing/command_line.h"
#include "testing/crash_report.h"
#include "testing/reporters.h"

namespace lcc::testkit {

namespace internal {
void FinishAllocReport(benchmark::State& state);
}  // namespace internal

namespace {

// The verdict line's package and the tests' suite; the executable's own name unless set.
std::string package;
bool benchmarkFailed = false;

std::string SuiteName() {
  const auto slash = package.rfind('/');
  return slash == std::string::npos ? package : package.substr(slash + 1);
}

class FunctionTest : public ::testing::Test {
 public:
  explicit FunctionTest(void (*fn)()) : fn_(fn) {}
  void TestBody() override { fn_(); }

 private:
  void (*fn_)();
};

// Names the running test for the crash report.
class RunningTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& t) override {
    SetRunning(std::string(t.test_suite_name()) + "." + t.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { SetRunning(""); }
};

bool ColorOn(const std::string& flag) {
  if (flag != "auto") return flag == "true";
  const char* term = std::getenv("TERM");
  return ::isatty(1) && term && *term && std::string_view(term) != "dumb";
}

void PrintBenchmarkHelp() {
  std::printf(
      "Benchmarks run only when selected:\n"
      "  --benchmark_filter=<regex>      run the benchmarks whose names match\n"
      "  --benchmark_list_tests=true     list them instead of running them\n"
      "  --benchmark_min_time=<N>x       exactly N iterations of each (or <seconds>)\n"
      "  --benchmark_repetitions=<n>     repeat each, with mean/median/stddev\n"
      "  --benchmark_format=console|json|csv   json and csv keep stdout for the results alone\n"
      "  --benchmark_out=<file> --benchmark_out_format=json|console|csv\n"
      "Select no tests with --gtest_filter=-* to run benchmarks alone; a bare test name in\n"
      "--gtest_filter names the test in its suite.\n\n");
}

// Where the test function itself is written, from the debug information of its first
// instruction (the outermost frame there, should a call have been expanded into it); the table
// entry's place when there is none.
std::pair<std::string, int> DefinitionOf(const TestEntry& e) {
  std::pair<std::string, int> where{e.file, e.line};
  const std::uintptr_t pc = reinterpret_cast<std::uintptr_t>(e.fn);
  stack::VisitFrames({&pc, 1}, [&](const stack::Frame& f) {
    if (!f.file.empty() && f.line > 0) where = {std::string(f.file), f.line};
    return true;
  });
  return where;
}

}  // namespace

void SetPackage(std::string_view importPath) { package = importPath; }

Runner::Runner(std::span<const TestEntry> tests, std::span<const BenchmarkEntry> benchmarks,
               std::span<const FuzzEntry> fuzzTargets, std::span<const ExampleEntry> examples)
    : tests_(tests), benchmarks_(benchmarks), fuzzTargets_(fuzzTargets), examples_(examples) {}

void Runner::RegisterTests() const {
  const std::string suite = SuiteName();
  // Reading the debug information costs the process tens of milliseconds and megabytes: only
  // a results file, which places each test, asks for it.
  const bool placed = !GTEST_FLAG_GET(output).empty();
  for (const TestEntry& e : tests_) {
    const auto [file, line] =
        placed ? DefinitionOf(e) : std::pair<std::string, int>{e.file, e.line};
    ::testing::RegisterTest(suite.c_str(), e.name, nullptr, nullptr, file.c_str(), line,
                            [fn = e.fn]() -> ::testing::Test* { return new FunctionTest(fn); });
  }
}

void Runner::WarnOnEmptyTestSelection(const CommandLine& cl, const char* prog) const {
  const std::string suite = SuiteName();
  bool warned = false;
  for (const std::string& p : cl.testPositives) {
    if (std::none_of(tests_.begin(), tests_.end(), [&](const TestEntry& e) {
          return CommandLine::PatternSelects(p, suite, e.name);
        })) {
      std::fprintf(stderr, "%s: warning: --gtest_filter pattern '%s' matches no test\n", prog,
                   p.c_str());
      warned = true;
    }
  }
  // A filter of negative patterns alone (-*) leaves the tests out on purpose.
  if (!warned && !cl.testPositiveAll &&
      std::none_of(tests_.begin(), tests_.end(),
                   [&](const TestEntry& e) { return cl.TestSelected(suite, e.name); })) {
    std::fprintf(stderr, "%s: warning: --gtest_filter=%s selects no test\n", prog,
                 cl.testFilter.c_str());
  }
}

void Runner::RunBenchmarks(const CommandLine& cl, const char* prog) const {
  struct Named {
    std::string name;
    std::function<void(benchmark::State&)> fn;
  };
  std::vector<Named> selected;
  for (const BenchmarkEntry& e : benchmarks_) {
    if (e.fn && cl.BenchmarkSelected(e.name)) selected.push_back({e.name, e.fn});
    if (e.table) {
      SubBenchmarks subs;
      e.table(subs);
      for (auto& s : subs.subs_) {
        std::string name = std::string(e.name) + "/" + s.name;
        if (cl.BenchmarkSelected(name)) selected.push_back({std::move(name), std::move(s.fn)});
      }
    }
  }
  if (selected.empty()) {
    std::fprintf(stderr, "%s: warning: --benchmark_filter=%s matches no benchmark\n", prog,
                 cl.benchmarkFilter.c_str());
    return;
  }
  // The runner selects by the names as registered; a fixed count is applied to each benchmark
  // (the library then adds "/iterations:N" to the name, which the reporters take off again).
  const std::int64_t fixed = cl.benchmarkListing ? 0 : cl.fixedIterations;
  // Repetitions at a fixed count start warm: one unreported run at the same count first. The
  // library's own warm-up (--benchmark_min_warmup_time) runs ever larger counts instead, which
  // for the benchmarks whose cost grows with the count is other work than what is measured.
  const bool warmUp = fixed > 0 && cl.repetitions > 1 && !cl.warmupTimeGiven;
  for (Named& b : selected) {
    auto body = [name = b.name, fn = std::move(b.fn)](benchmark::State& st) {
      SetRunning(name);
      fn(st);
      internal::FinishAllocReport(st);
      SetRunning("");
      if (st.error_occurred()) benchmarkFailed = true;
    };
    if (warmUp) {
      benchmark::RegisterBenchmark((std::string(kWarmUpPrefix) + b.name).c_str(), body)
          ->Iterations(fixed)
          ->Repetitions(1);
    }
    auto* registered = benchmark::RegisterBenchmark(b.name.c_str(), std::move(body));
    if (fixed > 0) registered->Iterations(fixed);
  }
  // How much longer the longest name the library lays out is than the name shown.
  const std::size_t suffix = (fixed > 0 ? ("/iterations:" + std::to_string(fixed)).size() : 0) +
                             (warmUp ? kWarmUpPrefix.size() + std::strlen("/repeats:1") : 0);
  auto display = MakeReporter(cl.format, ColorOn(cl.benchmarkColor), cl.countersTabular, suffix);
  auto file = cl.out.empty() ? nullptr : MakeReporter(cl.outFormat, false, false, suffix);
  benchmark::RunSpecifiedBenchmarks(display.get(), file.get(), ".");
  benchmark::Shutdown();
}

int Runner::Run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> owned;
  owned.reserve(args.size());  // the arguments point into it
  const char* prog = argc > 0 ? argv[0] : "chain_test";
  if (package.empty()) {
    const std::string_view p = prog;
    package = p.substr(p.rfind('/') + 1);
  }
  const CommandLine cl = ReadCommandLine(args, owned, SuiteName());
  if (!cl.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", prog, cl.error.c_str());
    return 2;
  }

  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (std::any_of(args.begin() + 1, args.end() - 1, [](const char* a) {
        return std::string_view(a) == "--help" || std::string_view(a) == "-h";
      })) {
    PrintBenchmarkHelp();  // the test runner's own help follows
  }
  // An exception that escapes a test ends the run with the crash report, which shows where it
  // was thrown; --gtest_catch_exceptions=1 has GoogleTest fail the test and go on instead.
  GTEST_FLAG_SET(catch_exceptions, false);
  ::testing::InitGoogleMock(&n, args.data());
  benchmark::Initialize(&n, args.data());
  if (n > 1) {
    for (int i = 1; i < n; ++i) {
      const std::string_view a = args[i];
      std::fprintf(stderr, "%s: %s: %.*s\n", prog,
                   a.starts_with('-') ? "unknown flag" : "unexpected argument",
                   static_cast<int>(a.size()), a.data());
    }
    std::fprintf(stderr, "%s: run '%s --help' for the flags it takes\n", prog, prog);
    return 2;
  }
  // Fuzz targets and examples are not run from here: the tables exist so that listing shows
  // there are none of them.
  (void)fuzzTargets_;
  (void)examples_;

  // With results in a machine format on stdout, everything else goes to stderr.
  FILE* const verdictOut = cl.MachineStdout() ? stderr : stdout;
  InstallCrashReport(package, fileno(verdictOut));
  RegisterTests();
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTest);
  const bool listTests = ::testing::GTEST_FLAG(list_tests);
  // Listing the benchmarks is not a run: the tests run only when they are listed too.
  bool testsFailed = false;
  if (!cl.benchmarkListing || listTests) {
    if (cl.testFilterGiven) WarnOnEmptyTestSelection(cl, prog);
    std::fflush(stdout);
    const int savedStdout = cl.MachineStdout() ? ::dup(1) : -1;
    if (savedStdout >= 0) ::dup2(2, 1);
    testsFailed = RUN_ALL_TESTS() != 0;
    std::fflush(stdout);
    if (savedStdout >= 0) {
      ::dup2(savedStdout, 1);
      ::close(savedStdout);
    }
  }

  if (cl.benchmarksSelected) RunBenchmarks(cl, prog);

  const bool failed = testsFailed || benchmarkFailed;
  if (!listTests && !cl.benchmarkListing) {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(verdictOut, "%s\t%s\t%.3fs\n", failed ? "FAIL" : "ok  ", package.c_str(), secs);
  }
  return failed ? 1 : 0;
}

}  // namespace lcc::testkit
