// A second transitive engine, written plainly from the engine's numbered steps (ordered
// containers, linear scans, statuses kept apart from the blocks) for the explorer to compare
// the real one with after every step. Where the steps walk a table in unspecified order (the
// blocks, the tally) it walks in the order the real engine walked its own, given by the caller:
// any order is allowed, so any order the engine took is accepted as long as everything else
// follows from it.

#pragma once

#include <cstdint>
#include <vector>

#include "engine/chain/explore/check.h"
#include "engine/chain/models/transitive_engine.h"
#include "ids/id.h"
#include "platform/errors/error.h"

namespace lcc::chain::explore {

class NaiveTransitive {
 public:
  struct Stored {
    const FailableBlock* object;  // null for the genesis, which the engine makes itself
    ids::ID parent;
    std::uint64_t height;
  };

  NaiveTransitive(const TransitiveParams& params, const ids::ID& genesis, std::uint64_t height);

  Error Add(const FailableBlock& block);
  // blockOrder and tallyOrder: the orders in which the engine walks its blocks and its tally.
  // Blocks missing from blockOrder come in identifier order, tally entries missing from
  // tallyOrder in the order they first received a vote here.
  Error RecordPoll(const Bag<ids::ID>& bag, const std::vector<ids::ID>& blockOrder,
                   const std::vector<ids::ID>& tallyOrder);

  const TransitiveParams params;
  IdMap<Stored> blocks;
  IdMap<StatusCode> status;
  IdSet processing;
  ids::ID preference, lastAccepted;
  IdMap<std::int64_t> votes;
  // The tally's keys in the order they first received a vote.
  std::vector<ids::ID> firstVoted;
  IdMap<std::int64_t> confidence;
  IdSet finalized;

 private:
  void Count(const ids::ID& id, std::int64_t count);
  void ApplyTransitiveVotes(ids::ID blockID, std::int64_t count);
  Error AcceptBlock(const ids::ID& blockID);
  Error AcceptAncestors(const ids::ID& blockID);
  Error RejectConflicting(const ids::ID& accepted);
  Error RejectBlockAndDescendants(const ids::ID& blockID);
  // What the block's Accept or Reject returns, read from what it was told to fail with.
  Error Outcome(const ids::ID& id, bool accept) const;

  std::vector<ids::ID> blockOrder_;
};

}  // namespace lcc::chain::explore
