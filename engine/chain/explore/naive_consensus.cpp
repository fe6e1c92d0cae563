/*
 * Keeps a consensus state by plain scans: Add files a block as processing once its parent is
 * known, RecordPoll accepts the block with the most votes, and that block's siblings are then
 * rejected with their descendants. Both kinds of verdict pass through Decide, which logs them in
 * decisions, failed ones included. RecordPoll sets order_ before anything else because the reject
 * walks go through blocks in that order.
 */
#include "engine/chain/explore/naive_consensus.h"

#include "engine/chain/explore/check.h"
#include "engine/chain/models/consensus.h"

namespace lcc::chain::explore {

Error NaiveConsensus::Add(block::Block& blk) {
  const ids::ID blkID = blk.ID();
  if (blkID == lastAccepted) return errUnknownParentBlock;
  const ids::ID parentID = blk.ParentID();
  bool known = parentID == lastAccepted || parentID == genesisTestBlock_;
  for (const auto& [id, b] : blocks) known = known || id == parentID;
  if (!known) return errUnknownParentBlock;
  blocks[blkID] = &blk;
  processing.insert(blkID);
  numProcessing += 1;
  return {};
}

Error NaiveConsensus::RecordPoll(const bag::Bag<ids::ID>& votes,
                                 const std::vector<ids::ID>& tableOrder,
                                 const std::vector<ids::ID>& bagWalk) {
  decisions.clear();
  order_ = InOrder(blocks, tableOrder);
  ids::ID topChoice = ids::Empty;
  std::int64_t maxVotes = 0;
  for (const ids::ID& id : bagWalk) {
    // The comparison is strict, so the first of two equal counts in bagWalk wins, and counts of
    // zero or below choose nothing: b2 and b1 with 2 votes each, met in that order, give b2.
    if (votes.Count(id) > maxVotes) {
      topChoice = id;
      maxVotes = votes.Count(id);
    }
  }
  if (topChoice == ids::Empty) return {};
  if (!blocks.contains(topChoice)) return {};
  block::Block& blk = *blocks.at(topChoice);
  if (Error err = Decide(blk, true)) return err;
  processing.erase(topChoice);
  numProcessing -= 1;
  numAccepted += 1;
  return RejectConflicting(blk);
}

Error NaiveConsensus::Decide(block::Block& blk, bool accept) {
  Error err = outcome_(blk, accept);
  decisions.push_back(Decision{&blk, accept, !err});
  return err;
}

Error NaiveConsensus::RejectConflicting(block::Block& accepted) {
  const ids::ID acceptedParent = accepted.ParentID();
  for (const ids::ID& id : order_) {
    block::Block& b = *blocks.at(id);
    if (b.ID() == accepted.ID()) continue;
    if (b.ParentID() == acceptedParent) {
      if (Error err = RejectWithDescendants(b)) return err;
    }
  }
  return {};
}

Error NaiveConsensus::RejectWithDescendants(block::Block& blk) {
  const ids::ID blkID = blk.ID();
  for (const ids::ID& id : order_) {
    block::Block& child = *blocks.at(id);
    if (child.ParentID() == blkID) {
      if (Error err = RejectWithDescendants(child)) return err;
    }
  }
  // Descendants are decided before the block itself: with b3 under b1, rejecting b1 logs Reject b3
  // and then Reject b1, and a failure at b3 ends the poll before b1 is asked.
  if (Error err = Decide(blk, false)) return err;
  processing.erase(blkID);
  numProcessing -= 1;
  numRejected += 1;
  return {};
}

}  // namespace lcc::chain::explore
