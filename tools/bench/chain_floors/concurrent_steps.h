// The steps that the concurrent benchmark's workers cannot avoid when they run on threads of
// their own, each on a core of its own: the engine's lock moving from one core to another with
// the lines that its sections touch, and the maps moving to each worker's core when they take
// turns. (Releasing spinning workers and hearing back is a cache line's round trip.)

#pragma once

#include <benchmark/benchmark.h>

namespace lcc::chain::floors {

// Step::kSectionHandover: two threads on two CPUs take turns at the workload's sections (a
// block's AddBlock, then each of its votes) on the engine's maps at the workload's sizes. An
// iteration is two sections.
void SectionHandover(benchmark::State& s);

// Step::kWorkersOnCores: the workers' work of a round in turn, each on a thread pinned to a CPU of
// its own, then the engine's restart. An iteration is a round.
void WorkersOnCores(benchmark::State& s);

}  // namespace lcc::chain::floors
