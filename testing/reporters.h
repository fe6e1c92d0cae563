// The benchmark reporters: bare names whatever the iteration flag, no warm-up rows, per-op
// figures as plain numbers. The runner owns the one reporter of a run and uses it from the
// benchmark runner's thread.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace lcc::testkit {

// Benchmarks registered under a name that starts with this are warm-up runs: never reported.
inline constexpr std::string_view kWarmUpPrefix = "warm-up ";

// Six significant digits, in plain decimal notation: 0.0072, 1028.46, 36696.3, 21. The form of
// the per-op figures on the console.
std::string PlainNumber(double v);

// A reporter of the benchmark runner's results in format ("console", "json" or "csv") that
// shows each benchmark under its own name, whatever the iteration flag added to it
// (nameSuffixLength is the length of that addition), leaves out the warm-up runs, and reports a
// zero for the variation of a figure whose mean is zero. On the console the per-op figures
// print as plain decimal numbers.
std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(std::string_view format, bool color,
                                                           bool tabular,
                                                           std::size_t nameSuffixLength);

}  // namespace lcc::testkit
