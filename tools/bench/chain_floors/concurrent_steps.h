// The steps that the concurrent benchmark's tasks cannot avoid when they run on threads of their
// own, each on a core of its own: the engine's lock moving from one core to another with the
// lines that its sections touch, and the maps moving to each task's core when they take turns.
// (Starting spinning workers and hearing back is a cache line's round trip: floor_steps.h.)

#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace lcc::chain::floors {

// Registers the steps below, timed per iteration in nanoseconds of wall time; each runs for
// about minSeconds.
std::vector<benchmark::internal::Benchmark*> RegisterConcurrentSteps(double minSeconds);

// Two of the workload's sections, each on the core that the other left: its lock and the lines
// that the section reads or writes move each time. The sections are the workload's own (a
// block's AddBlock, then its votes), on the engine's maps at the workload's sizes.
inline constexpr const char* kSectionHandover = "step/two sections handed between cores";
// The workload's tasks in turn, each on another core than the one before, then the engine's
// restart: the locked steps stay on one core for a task, and each new task finds the maps on the
// core of the one before.
inline constexpr const char* kTasksOnCores = "step/tasks in turn, each on the other core";

}  // namespace lcc::chain::floors
