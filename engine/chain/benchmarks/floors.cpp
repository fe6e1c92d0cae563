/*
 * Turns each step, map and size into the text key that a measured time is recorded under. Costs
 * builds its look-up keys with these same functions, so a changed string must change for writer
 * and reader alike.
 */
#include "engine/chain/benchmarks/floors.h"

#include <array>

namespace lcc::chain::floors {

// The table is indexed by the enumerator's value, so its order must follow Step; kCount itself is
// out of range.
std::string Name(Step step) {
  static constexpr std::array<const char*, static_cast<std::size_t>(Step::kCount)> kNames = {
      "step/harness",
      "step/GenerateTestID",
      "step/GenerateTestNodeID",
      "step/clock",
      "step/block new+delete",
      "step/lock+unlock",
      "step/lock_shared+unlock_shared",
      "step/find hit",
      "step/find miss",
      "step/find miss, empty map",
      "step/find height",
      "step/read list entry",
      "step/std::any of one pointer",
      "step/engine new+Start+delete",
      "step/engine Reset+Start",
      "step/cache line moving between cores",
      "step/two sections handed between cores",
      "step/workers in turn, each on a core of its own",
  };
  return kNames[static_cast<std::size_t>(step)];
}

// For example, Map::kVotes with n = 1000 gives "step/fill votes/1000".
std::string FillName(Map map, std::size_t n) {
  static constexpr std::array<const char*, static_cast<std::size_t>(Map::kCount)> kMaps = {
      "blocks", "heights", "votes", "voters", "finalized"};
  return std::string("step/fill ") + kMaps[static_cast<std::size_t>(map)] + "/" + std::to_string(n);
}

std::string AppendName(std::size_t n) {
  return "step/append to a height list/" + std::to_string(n);
}

}  // namespace lcc::chain::floors
