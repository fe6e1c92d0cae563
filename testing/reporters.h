#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace lcc::testkit {

// A reporter of the benchmark runner's results in format ("console", "json" or "csv") that
// shows each benchmark under its own name, whatever the iteration flag added to it
// (nameSuffixLength is the length of that addition), and a zero for the variation of a figure
// whose mean is zero. On the console the per-op figures print as plain decimal numbers.
std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(std::string_view format, bool color,
                                                           bool tabular,
                                                           std::size_t nameSuffixLength);

}  // namespace lcc::testkit
