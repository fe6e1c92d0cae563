#include "testing/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/alloc_counter.h"

namespace lcc::testkit {

namespace internal {
void FinishAllocReport(benchmark::State& state);
}  // namespace internal

namespace {

std::string package = "engine/chain";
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

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool FlagIsOn(std::string_view arg, std::string_view flag) {
  if (arg == flag) return true;
  if (!StartsWith(arg, flag) || arg.size() <= flag.size() || arg[flag.size()] != '=') return false;
  const std::string_view v = arg.substr(flag.size() + 1);
  return v == "true" || v == "1" || v == "yes" || v == "y" || v == "t";
}

// What the command line asks of the benchmark runner beyond its own flags.
struct BenchmarkRequest {
  bool selected = false;             // --benchmark_filter or --benchmark_list_tests given
  bool listing = false;              // --benchmark_list_tests: list, run nothing
  std::int64_t fixedIterations = 0;  // from --benchmark_min_time=<N>x
  std::string error;
};

// Reads --benchmark_min_time=<N>x (fixed iteration counts, as newer benchmark runners spell
// it) and "<seconds>s", which this runner version takes without the unit; rewrites argv.
BenchmarkRequest ScanBenchmarkFlags(std::vector<char*>& args, std::vector<std::string>& owned) {
  BenchmarkRequest req;
  constexpr std::string_view kMinTime = "--benchmark_min_time=";
  for (char*& arg : args) {
    const std::string_view a = arg;
    if (StartsWith(a, "--benchmark_filter")) req.selected = true;
    if (FlagIsOn(a, "--benchmark_list_tests")) req.selected = req.listing = true;
    if (!StartsWith(a, kMinTime)) continue;
    std::string_view v = a.substr(kMinTime.size());
    if (v.empty()) continue;
    if (v.back() == 'x') {
      v.remove_suffix(1);
      std::int64_t n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n <= 0) {
        req.error = "invalid iteration count in " + std::string(a) +
                    " (want --benchmark_min_time=<N>x with N >= 1)";
        return req;
      }
      req.fixedIterations = n;
      arg = nullptr;
    } else if (v.back() == 's') {
      v.remove_suffix(1);
      owned.push_back(std::string(kMinTime) + std::string(v));
      arg = owned.back().data();
    }
  }
  std::erase(args, nullptr);
  return req;
}

void PrintBenchmarkHelp() {
  std::printf(
      "Benchmarks run only when selected:\n"
      "  --benchmark_filter=<regex>      run the benchmarks whose names match\n"
      "  --benchmark_list_tests=true     list them instead of running them\n"
      "  --benchmark_min_time=<N>x       exactly N iterations of each (or <seconds>)\n"
      "  --benchmark_repetitions=<n>     repeat each, with mean/median/stddev\n"
      "  --benchmark_out=<file> --benchmark_out_format=json|console|csv\n"
      "Select no tests with --gtest_filter=-* to run benchmarks alone.\n\n");
}

}  // namespace

void SetPackage(std::string_view importPath) { package = importPath; }

Runner::Runner(std::span<const TestEntry> tests, std::span<const BenchmarkEntry> benchmarks,
               std::span<const FuzzEntry> fuzzTargets, std::span<const ExampleEntry> examples)
    : tests_(tests), benchmarks_(benchmarks), fuzzTargets_(fuzzTargets), examples_(examples) {}

void Runner::RegisterTests() const {
  const std::string suite = SuiteName();
  for (const TestEntry& e : tests_) {
    ::testing::RegisterTest(suite.c_str(), e.name, nullptr, nullptr, __FILE__, __LINE__,
                            [fn = e.fn]() -> ::testing::Test* { return new FunctionTest(fn); });
  }
}

void Runner::RegisterBenchmarks(std::int64_t fixedIterations) const {
  auto add = [fixedIterations](const std::string& name,
                               std::function<void(benchmark::State&)> fn) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [fn = std::move(fn)](benchmark::State& st) {
      fn(st);
      internal::FinishAllocReport(st);
      if (st.error_occurred()) benchmarkFailed = true;
    });
    if (fixedIterations > 0) b->Iterations(fixedIterations);
  };
  for (const BenchmarkEntry& e : benchmarks_) {
    if (e.fn) add(e.name, e.fn);
    if (e.table) {
      SubBenchmarks subs;
      e.table(subs);
      for (auto& s : subs.subs_) add(std::string(e.name) + "/" + s.name, std::move(s.fn));
    }
  }
}

int Runner::Run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> owned;
  owned.reserve(args.size());
  const BenchmarkRequest req = ScanBenchmarkFlags(args, owned);
  const char* prog = argc > 0 ? argv[0] : "chain_test";
  if (!req.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", prog, req.error.c_str());
    return 2;
  }

  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (std::any_of(args.begin() + 1, args.end() - 1, [](const char* a) {
        return std::string_view(a) == "--help" || std::string_view(a) == "-h";
      })) {
    PrintBenchmarkHelp();  // the test runner's own help follows
  }
  ::testing::InitGoogleMock(&n, args.data());
  benchmark::Initialize(&n, args.data());
  if (n > 1) {
    for (int i = 1; i < n; ++i) {
      const std::string_view a = args[i];
      std::fprintf(stderr, "%s: %s: %.*s\n", prog,
                   StartsWith(a, "-") ? "unknown flag" : "unexpected argument",
                   static_cast<int>(a.size()), a.data());
    }
    std::fprintf(stderr, "%s: run '%s --help' for the flags it takes\n", prog, prog);
    return 2;
  }
  // Fuzz targets and examples are not run from here: the tables exist so that listing shows
  // there are none of them.
  (void)fuzzTargets_;
  (void)examples_;

  RegisterTests();
  const bool listTests = ::testing::GTEST_FLAG(list_tests);
  // Listing the benchmarks is not a run: the tests run only when they are listed too.
  const bool testsFailed = (!req.listing || listTests) && RUN_ALL_TESTS() != 0;

  if (req.selected) {
    RegisterBenchmarks(req.fixedIterations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }

  const bool failed = testsFailed || benchmarkFailed;
  if (!listTests && !req.listing) {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\t%s\t%.3fs\n", failed ? "FAIL" : "ok  ", package.c_str(), secs);
  }
  return failed ? 1 : 0;
}

}  // namespace lcc::testkit
