/*
 * Counts a poll's votes for the named blocks and their ancestors, turns the tallies into
 * confidence, and accepts a block once its confidence reaches Beta. Acceptance finalizes ancestors
 * first and then rejects competing siblings with their subtrees. RecordPoll sets blockOrder_
 * before anything else because the reject walks depend on it. An error from a block ends the poll
 * at once and leaves the changes made up to then in place.
 */
#include "engine/chain/explore/naive_transitive.h"

#include "engine/chain/status.h"

namespace lcc::chain::explore {

NaiveTransitive::NaiveTransitive(const TransitiveParams& params, const ids::ID& genesis,
                                 std::uint64_t height)
    : params(params), preference(genesis), lastAccepted(genesis) {
  blocks[genesis] = Stored{nullptr, ids::Empty, height};
  status[genesis] = StatusAccepted;
  finalized.insert(genesis);
}

Error NaiveTransitive::Add(const FailableBlock& block) {
  const ids::ID id = block.IDV;
  if (blocks.contains(id)) return {};
  if (!blocks.contains(block.ParentV)) return errors::New("unknown parent block");
  if (status.at(block.ParentV) == StatusRejected) {
    status[id] = StatusRejected;
  } else {
    processing.insert(id);
    status[id] = StatusProcessing;
  }
  blocks[id] = Stored{&block, block.ParentV, block.HeightV};
  if (preference == lastAccepted || !blocks.contains(preference) ||
      block.HeightV > blocks.at(preference).height) {
    preference = id;
  }
  return {};
}

Error NaiveTransitive::RecordPoll(const Bag<ids::ID>& bag, const std::vector<ids::ID>& blockOrder,
                                  const std::vector<ids::ID>& tallyOrder) {
  blockOrder_ = InOrder(blocks, blockOrder);
  // Entries are zeroed, not erased, so a block voted for in an earlier poll but not in this one
  // stays in the tally, misses any AlphaConfidence of 1 or more and has its confidence set back to
  // 0.
  for (auto& [id, tally] : votes) tally = 0;
  for (const auto& [id, count] : bag.List()) {
    if (!blocks.contains(id)) continue;
    Count(id, count);
    ApplyTransitiveVotes(id, count);
  }
  std::vector<ids::ID> order = tallyOrder;
  order.insert(order.end(), firstVoted.begin(), firstVoted.end());
  const std::vector<ids::ID> tally = InOrder(votes, order);
  for (const ids::ID& id : tally) {
    if (votes.at(id) >= params.AlphaConfidence) {
      confidence[id] += 1;
      if (confidence[id] >= params.Beta) {
        if (Error err = AcceptBlock(id)) return err;
      }
    } else {
      confidence[id] = 0;
    }
  }
  ids::ID candidate = preference;
  std::int64_t best = 0;
  // Runs after the acceptances, so blocks just decided are already out of processing. On a tie the
  // first in tally order wins, and without votes for a processing block the preference stays.
  for (const ids::ID& id : tally) {
    if (processing.contains(id) && votes.at(id) > best) {
      candidate = id;
      best = votes.at(id);
    }
  }
  preference = candidate;
  return {};
}

void NaiveTransitive::Count(const ids::ID& id, std::int64_t count) {
  const auto [it, added] = votes.try_emplace(id, 0);
  if (added) firstVoted.push_back(id);
  it->second += count;
}

void NaiveTransitive::ApplyTransitiveVotes(ids::ID blockID, std::int64_t count) {
  // With b1 on the last accepted block, b2 on b1 and b3 on b2, 2 votes for b3 also give 2 to b2
  // and to b1. A climb that meets no lastAccepted ends at the genesis, whose parent is Empty,
  // after counting it.
  while (blocks.contains(blockID)) {
    const ids::ID parent = blocks.at(blockID).parent;
    if (parent == ids::Empty || parent == lastAccepted) return;
    Count(parent, count);
    blockID = parent;
  }
}

Error NaiveTransitive::Outcome(const ids::ID& id, bool accept) const {
  const FailableBlock* b = blocks.at(id).object;
  if (b == nullptr) return {};
  return accept ? b->AcceptV : b->RejectV;
}

Error NaiveTransitive::AcceptBlock(const ids::ID& blockID) {
  if (!blocks.contains(blockID)) return errors::New("block not found");
  if (Error err = AcceptAncestors(blocks.at(blockID).parent)) return err;
  if (Error err = Outcome(blockID, true)) return err;
  status[blockID] = StatusAccepted;
  processing.erase(blockID);
  finalized.insert(blockID);
  lastAccepted = preference = blockID;
  return RejectConflicting(blockID);
}

Error NaiveTransitive::AcceptAncestors(const ids::ID& blockID) {
  if (blockID == ids::Empty || finalized.contains(blockID)) return {};
  if (!blocks.contains(blockID)) return {};
  // Recursing before deciding accepts the oldest undecided ancestor first; a finalized block ends
  // the climb.
  if (Error err = AcceptAncestors(blocks.at(blockID).parent)) return err;
  if (Error err = Outcome(blockID, true)) return err;
  status[blockID] = StatusAccepted;
  processing.erase(blockID);
  finalized.insert(blockID);
  return {};
}

Error NaiveTransitive::RejectConflicting(const ids::ID& accepted) {
  const Stored& a = blocks.at(accepted);
  for (const ids::ID& id : blockOrder_) {
    const Stored& b = blocks.at(id);
    if (status.at(id) == StatusProcessing && b.height == a.height && b.parent == a.parent &&
        id != accepted) {
      if (Error err = RejectBlockAndDescendants(id)) return err;
    }
  }
  return {};
}

Error NaiveTransitive::RejectBlockAndDescendants(const ids::ID& blockID) {
  if (!blocks.contains(blockID) || status.at(blockID) != StatusProcessing) return {};
  // The block is decided before its children, so a failing Reject leaves its whole subtree
  // untouched.
  if (Error err = Outcome(blockID, false)) return err;
  status[blockID] = StatusRejected;
  processing.erase(blockID);
  for (const ids::ID& id : blockOrder_) {
    if (blocks.at(id).parent == blockID) {
      if (Error err = RejectBlockAndDescendants(id)) return err;
    }
  }
  return {};
}

}  // namespace lcc::chain::explore
