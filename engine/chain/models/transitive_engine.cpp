/*
 * Turns polls into decisions over a tree of blocks linked by parent identifier. Initialize has to
 * come first, because Add takes only a block whose parent is already in the map. RecordPoll
 * tallies one bag, carries each vote up to the ancestors, updates the confidence counters and
 * accepts what reaches Beta; an acceptance in turn rejects the competing siblings with their
 * descendants. The preference is then chosen from the same tally. A decision changes the block
 * first and the sets afterwards, so a failing Accept or Reject leaves that block's set membership
 * as it was.
 */
#include "engine/chain/models/transitive_engine.h"

#include "engine/chain/status.h"

namespace lcc::chain {

std::unique_ptr<TransitiveEngine> NewTransitiveEngine() {
  return std::make_unique<TransitiveEngine>();
}

Error TransitiveEngine::Initialize(const context::Context&, const TransitiveParams& p,
                                   const ids::ID& lastAcceptedID, std::uint64_t lastAcceptedHeight,
                                   block::Time lastAcceptedTime) {
  params = p;
  lastAccepted = lastAcceptedID;
  preference = lastAcceptedID;

  // Nothing is cleared here: a second call adds another genesis beside the blocks, votes and
  // confidence already held.
  TestBlock& genesis = genesisBlocks_.emplace_back();
  genesis.IDV = lastAcceptedID;
  genesis.HeightV = lastAcceptedHeight;
  genesis.ParentV = ids::Empty;
  genesis.TimestampV = lastAcceptedTime;
  genesis.StatusV = StatusAccepted;
  // Replaces an entry already held under this identifier, which emplace would have kept.
  blocks.insert_or_assign(lastAcceptedID, &genesis);
  finalized.Add(lastAcceptedID);

  bootstrapped = true;
  return {};
}

Error TransitiveEngine::Add(TestBlock& block) {
  if (blocks.contains(block.IDV)) return {};
  const auto parent = blocks.find(block.ParentV);
  // A fresh error each time: callers can only tell it by its message.
  if (parent == blocks.end()) return errors::New("unknown parent block");

  if (parent->second->StatusV == StatusRejected) {
    // Still stored below, so that its own children find it and are rejected in turn.
    block.StatusV = StatusRejected;
  } else {
    processing.Add(block.IDV);
    block.StatusV = StatusProcessing;
  }
  blocks.emplace(block.IDV, &block);
  if (shouldUpdatePreference(block)) preference = block.IDV;
  return {};
}

bool TransitiveEngine::shouldUpdatePreference(const TestBlock& block) const {
  if (preference == lastAccepted) return true;
  const auto current = blocks.find(preference);
  // Strictly higher: a second block at height 1 does not displace a preferred one at height 1.
  return current == blocks.end() || block.HeightV > current->second->HeightV;
}

Error TransitiveEngine::RecordPoll(const context::Context& ctx, const Bag<ids::ID>& bag) {
  // Zeroed, not erased: a block that gets no vote this time is still walked below, where its run
  // of confidence ends.
  for (auto& [id, tally] : votes) tally = 0;

  for (const auto& [id, count] : bag.List()) {
    if (!blocks.contains(id)) continue;
    std::int64_t& tally = votes[id];
    tally = math::WrappingAdd(tally, count);
    applyTransitiveVotes(id, count);
  }

  // Deciding blocks never touches the tally, so walking it here is safe.
  for (const auto& [id, tally] : votes) {
    std::int64_t& c = confidence[id];
    if (tally < params.AlphaConfidence) {
      c = 0;
      continue;
    }
    // With AlphaConfidence 3 and Beta 2, tallies of 3, 2, 3, 3 take the counter to 1, 0, 1, 2, so
    // the fourth poll accepts.
    ++c;
    if (c >= params.Beta) {
      if (Error err = acceptBlock(ctx, id)) return err;
    }
  }

  updatePreferenceFromVotes();
  return {};
}

void TransitiveEngine::applyTransitiveVotes(ids::ID blockID, std::int64_t count) {
  for (;;) {
    const auto it = blocks.find(blockID);
    if (it == blocks.end()) return;
    const ids::ID& parent = it->second->ParentV;
    // The last accepted block and everything before it are decided: the vote stops there.
    if (parent == ids::Empty || parent == lastAccepted) return;
    // In a chain G, A, B with G last accepted, 3 votes for B add 3 to A and stop there.
    std::int64_t& tally = votes[parent];
    tally = math::WrappingAdd(tally, count);
    blockID = parent;
  }
}

Error TransitiveEngine::acceptBlock(const context::Context& ctx, const ids::ID& blockID) {
  const auto it = blocks.find(blockID);
  if (it == blocks.end()) return errors::New("block not found");
  TestBlock& block = *it->second;

  if (Error err = acceptAncestors(ctx, block.ParentV)) return err;
  if (Error err = block.Accept(ctx)) return err;
  processing.Remove(block.IDV);
  finalized.Add(block.IDV);
  // Moved only once Accept has succeeded; from now on votes climb no further than this block.
  lastAccepted = block.IDV;
  preference = block.IDV;
  return rejectConflicting(ctx, block);
}

Error TransitiveEngine::acceptAncestors(const context::Context& ctx, const ids::ID& blockID) {
  if (blockID == ids::Empty || finalized.Contains(blockID)) return {};
  const auto it = blocks.find(blockID);
  if (it == blocks.end()) return {};
  TestBlock& block = *it->second;

  // Oldest first, so a failure leaves no accepted block above an unaccepted one.
  if (Error err = acceptAncestors(ctx, block.ParentV)) return err;
  if (Error err = block.Accept(ctx)) return err;
  processing.Remove(blockID);
  finalized.Add(blockID);
  return {};
}

Error TransitiveEngine::rejectConflicting(const context::Context& ctx, const TestBlock& accepted) {
  for (const auto& [id, b] : blocks) {
    if (b->StatusV == StatusProcessing && b->HeightV == accepted.HeightV &&
        b->ParentV == accepted.ParentV && id != accepted.IDV) {
      if (Error err = rejectBlockAndDescendants(ctx, id)) return err;
    }
  }
  return {};
}

Error TransitiveEngine::rejectBlockAndDescendants(const context::Context& ctx,
                                                  const ids::ID& blockID) {
  const auto it = blocks.find(blockID);
  if (it == blocks.end() || it->second->StatusV != StatusProcessing) return {};
  if (Error err = it->second->Reject(ctx)) return err;
  processing.Remove(blockID);

  // The recursion walks the same map inside this loop, which works because rejecting neither
  // inserts nor erases an entry.
  for (const auto& [id, b] : blocks) {
    if (b->ParentV == blockID) {
      if (Error err = rejectBlockAndDescendants(ctx, id)) return err;
    }
  }
  return {};
}

void TransitiveEngine::updatePreferenceFromVotes() {
  // Kept when no processing block has a positive tally.
  ids::ID candidate = preference;
  std::int64_t best = 0;
  // Strictly greater: among equal tallies the block that was voted for first wins.
  for (const auto& [id, tally] : votes) {
    if (tally > best && processing.Contains(id)) {
      candidate = id;
      best = tally;
    }
  }
  preference = candidate;
}

}  // namespace lcc::chain
