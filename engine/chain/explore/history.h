// Random histories for the explorer: the operations a voting model takes (steps.h), written so
// that a history means the same thing however it was shrunk: references count back from the
// newest block, so that deep chains stay cheap to reach while wide forks remain reachable.

#pragma once

#include <rapidcheck.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/chain/explore/steps.h"
#include "ids/id.h"

namespace lcc::chain::explore {

// A fixed identifier per block number, so that a replayed history names the same blocks; none
// is Empty or the genesis identifier.
ids::ID BlockID(int block);
// The identifier that unknown votes and orphans' parents name.
ids::ID UnknownID();

// Back references: mostly the newest block or one just below it, now and then anything made
// so far.
rc::Gen<int> BackRefs();

// A fixed identifier of either kind: tag, then n in four bytes.
template <typename Id>
Id Tagged(std::uint8_t tag, std::uint32_t n) {
  Id id;
  id.bytes[0] = tag;
  for (int i = 0; i < 4; ++i) id.bytes[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// The identifier a vote names; idOf gives that of a back reference.
template <typename IdOf>
ids::ID Voted(int target, IdOf idOf) {
  return target == kUnknownTarget ? UnknownID()
         : target == kEmptyTarget ? ids::Empty
                                  : idOf(target);
}

// Voting histories. signedCounts adds counts of zero and below (the transitive engine's bag
// takes any count; the reference bag ignores them).
rc::Gen<History> VotingHistories(bool signedCounts);

// The exhaustive mode's alphabet: up to four blocks besides the genesis (forking any way, one
// of them perhaps an orphan), adding any block again and a copy of it, the empty poll, polls of
// one target (every block, an unknown and the empty identifier) with counts 1 and 2 (and 0 and
// -1 with signedCounts), polls of two targets in either order with counts 1 and 1 or 2 and 1,
// and switching any block's Accept or Reject to fail and back.
std::function<std::vector<Step>(const std::vector<Step>&)> ShortVotingSteps(bool signedCounts);

// One numbered step per line, with references resolved to block names.
void showValue(const History& history, std::ostream& os);

}  // namespace lcc::chain::explore
