// The steps that the table's benchmarks are made of, each measured on its own: drawing an
// identifier, reading the clock, allocating a block, taking the lock, filling and searching the
// benchmark engine's maps. A benchmark's floor is the sum of the steps its iteration cannot do
// without, so measured / floor tells how much the implementation adds to the work itself.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lcc::chain::floors {

// How long each step runs: long enough for a steady figure, short enough for the whole set to
// take seconds.
inline constexpr double kStepSeconds = 0.05;

// Registers every step as a Google Benchmark of its own, named as the functions below name them,
// each timed per iteration in nanoseconds; the fills and the append once per size.
// harnessIterations is the table's fixed count: the runner's own cost per iteration depends on it.
std::vector<benchmark::internal::Benchmark*> RegisterSteps(int harnessIterations,
                                                           const std::vector<std::size_t>& sizes);

// The names of the steps. A fill is a new map given n distinct keys, then dropped.
inline constexpr const char* kHarness = "step/harness";  // an empty timed iteration
inline constexpr const char* kGenerateTestID = "step/GenerateTestID";
inline constexpr const char* kGenerateTestNodeID = "step/GenerateTestNodeID";
inline constexpr const char* kClock = "step/clock";  // the block's timestamp
inline constexpr const char* kBlockNewDelete = "step/block new+delete";
inline constexpr const char* kLock = "step/lock+unlock";
inline constexpr const char* kLockShared = "step/lock_shared+unlock_shared";
inline constexpr const char* kFindHit = "step/find hit";    // an identifier in the map
inline constexpr const char* kFindMiss = "step/find miss";  // one that is not
inline constexpr const char* kFindMissEmpty = "step/find miss, empty map";
inline constexpr const char* kFindHeight = "step/find height";
inline constexpr const char* kReadEntry = "step/read list entry";
inline constexpr const char* kHealthReport = "step/std::any of one pointer";
inline constexpr const char* kEngineLifetime = "step/engine new+Start+delete";
inline constexpr const char* kEngineRestart = "step/engine Reset+Start";
inline constexpr const char* kHandover = "step/cache line moving between cores";

// The maps: "blocks" (identifier to block), "heights" (height to block list), "votes" (identifier
// to an empty vote map), "voters" (node identifier to true), "finalized" (identifier to true).
// The names end in "/n", the size.
std::string Fill(const char* map, std::size_t n);
// n blocks appended one by one to one height's list.
std::string Append(std::size_t n);

}  // namespace lcc::chain::floors
