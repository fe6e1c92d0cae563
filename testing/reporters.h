// The benchmark reporters: bare names whatever the iteration flag, no warm-up rows, per-op
// figures as plain numbers, each call's output written whole to its record. The runner owns
// the one reporter of a run and uses it from the benchmark runner's thread.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lcc::testkit {

class Record;

// Benchmarks registered under a name that starts with this are warm-up runs: never reported.
inline constexpr std::string_view kWarmUpPrefix = "warm-up ";

// Six significant digits, in plain decimal notation: 0.0072, 1028.46, 36696.3, 21. The form of
// the per-op figures on the console.
std::string PlainNumber(double v);

// Where one reporter's results go, in which format ("console", "json" or "csv").
struct ReportTarget {
  std::string_view format;
  bool color = false;
  bool tabular = false;
  Record* record;
};

// A reporter of the benchmark runner's results to every target that shows each benchmark
// under its own name, whatever the iteration flag added to it (nameSuffixLength is the length
// of that addition), leaves out the warm-up runs, and reports a zero for the variation of a
// figure whose mean is zero. On the console the per-op figures print as plain decimal numbers;
// in CSV the variation is a fraction, as in JSON.
std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(const std::vector<ReportTarget>& targets,
                                                           std::size_t nameSuffixLength);

}  // namespace lcc::testkit
