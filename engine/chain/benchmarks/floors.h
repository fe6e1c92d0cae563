// The steps that the table's benchmarks are made of, each measured on its own by chain_floors:
// drawing an identifier, reading the clock, allocating a block, taking the lock, filling and
// searching the benchmark engine's maps, and what running on several cores moves between them. A
// benchmark's floor is the sum of the steps its iteration cannot do without, so measured / floor
// tells how much the implementation adds to the work itself. Each benchmark's definition composes
// its floor from these steps.

#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace lcc::chain::floors {

// The steps of a fixed size. A fill is a new map given n distinct keys, then dropped.
enum class Step {
  kHarness,  // an empty timed iteration: the runner's own share
  kGenerateTestID,
  kGenerateTestNodeID,
  kClock,  // the block's timestamp
  kBlockNewDelete,
  kLock,
  kLockShared,
  kFindHit,   // an identifier in the map
  kFindMiss,  // one that is not
  kFindMissEmpty,
  kFindHeight,
  kReadEntry,
  kHealthReport,
  kEngineLifetime,
  kEngineRestart,
  kHandover,  // a cache line there and back: a lock passed, or spinning workers released
  // Two of the concurrent workload's sections (a block's AddBlock, then each of its votes), each
  // on the core that the other left: its lock and the lines that the section touches move.
  kSectionHandover,
  // The concurrent workload's workers in turn, each on a thread pinned to a CPU of its own, then
  // the restart: each finds the maps where the last left them, on another core.
  kWorkersOnCores,
  kCount
};

// The maps that the sized steps fill: identifier to block, height to block list, identifier to
// an empty vote map, node identifier to true, identifier to true.
enum class Map { kBlocks, kHeights, kVotes, kVoters, kFinalized, kCount };

// The names that chain_floors records the steps under.
std::string Name(Step step);
std::string FillName(Map map, std::size_t n);
// n blocks appended one by one to one height's list.
std::string AppendName(std::size_t n);

// What a floor depends on besides the steps: the iteration count the steps were measured at
// (the runner's share and the state that grows with each iteration), the engine's finalization
// threshold, and the CPUs the process had.
struct Run {
  std::size_t iterations;
  std::size_t finalizationVoters;
  int cpus;
};

// The best time per iteration of each step, in nanoseconds, by its name; NaN for a step that was
// not measured, so that every floor needing it is NaN too.
class Costs {
 public:
  explicit Costs(std::function<double(const std::string&)> lookup) : lookup_(std::move(lookup)) {}
  double operator()(Step step) const { return lookup_(Name(step)); }
  double Fill(Map map, std::size_t n) const { return lookup_(FillName(map, n)); }
  double Append(std::size_t n) const { return lookup_(AppendName(n)); }

 private:
  std::function<double(const std::string&)> lookup_;
};

// A benchmark's floor: the least one iteration costs.
using Floor = std::function<double(const Costs&, const Run&)>;

}  // namespace lcc::chain::floors
