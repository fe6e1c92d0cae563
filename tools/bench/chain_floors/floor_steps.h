// Measures each step of floors.h on its own, as a Google Benchmark of its own named as the step.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace lcc::chain::floors {

// Registers every step, each timed per iteration in nanoseconds; the fills and the append once
// per size. harnessIterations is the table's fixed count: the runner's own cost per iteration
// depends on it.
std::vector<benchmark::internal::Benchmark*> RegisterSteps(int harnessIterations,
                                                           const std::vector<std::size_t>& sizes);

}  // namespace lcc::chain::floors
