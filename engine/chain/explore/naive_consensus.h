// A second reference consensus, written plainly from the model's numbered steps (ordered
// containers, linear scans) for the explorer to compare the real one with after every step.
// Where the steps walk a table in unspecified order, it walks in the order the real model
// walked its own table, given by the caller; any order is allowed, so any the real model took
// is accepted as long as everything else follows from it.

#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "engine/chain/block/block.h"
#include "engine/chain/explore/check.h"
#include "ids/id.h"
#include "node/utils/bag/bag.h"
#include "platform/errors/error.h"

namespace lcc::chain::explore {

// One Accept or Reject asked of a block, and whether it succeeded.
struct Decision {
  const block::Block* block;
  bool accept;
  bool ok;
  bool operator==(const Decision&) const = default;
};

inline void Show(std::ostream& os, const Decision& d) {
  os << (d.accept ? "Accept " : "Reject ") << Name(d.block->ID()) << (d.ok ? "" : " (fails)");
}

class NaiveConsensus {
 public:
  // What a block's Accept (accept true) or Reject would return, without calling it.
  using Outcome = std::function<Error(const block::Block&, bool accept)>;

  NaiveConsensus(const ids::ID& genesisID, const ids::ID& genesisTestBlockID, Outcome outcome)
      : lastAccepted(genesisID),
        genesisTestBlock_(genesisTestBlockID),
        outcome_(std::move(outcome)) {}

  Error Add(block::Block& blk);
  // tableOrder: the order in which the real model walks its blocks (those missing from it come
  // in identifier order); bagWalk: the order in which it meets the bag's elements.
  Error RecordPoll(const bag::Bag<ids::ID>& votes, const std::vector<ids::ID>& tableOrder,
                   const std::vector<ids::ID>& bagWalk);

  IdMap<block::Block*> blocks;
  IdSet processing;
  ids::ID lastAccepted;
  double numProcessing = 0, numAccepted = 0, numRejected = 0;
  // The decisions of the last poll, in order.
  std::vector<Decision> decisions;

 private:
  Error Decide(block::Block& blk, bool accept);
  Error RejectConflicting(block::Block& accepted);
  Error RejectWithDescendants(block::Block& blk);

  const ids::ID genesisTestBlock_;
  const Outcome outcome_;
  std::vector<ids::ID> order_;
};

}  // namespace lcc::chain::explore
