/*
 * Runs a small voting model over blocks owned by the caller. Add files a block under a known
 * parent, a poll then accepts one known block, and the acceptance spreads outwards: siblings of
 * the winner are rejected, each after its own descendants. The blocks map is the only record of
 * the tree, so relatives are found by scanning it for matching parent identifiers. Metrics move
 * beside the processing map, and only once a record has been attached.
 */
#include "engine/chain/models/consensus.h"

#include <chrono>

#include "engine/chain/chaintest/test_block.h"

namespace lcc::chain {

std::unique_ptr<Consensus> NewConsensus() { return std::make_unique<Consensus>(); }

Parameters DefaultParameters() {
  return Parameters{
      .K = 1,
      .AlphaPreference = 1,
      .AlphaConfidence = 1,
      .Beta = 1,
      .ConcurrentRepolls = 1,
      .OptimalProcessing = 1,
      .MaxOutstandingItems = 1,
      .MaxItemProcessingTime = std::chrono::seconds(1),
  };
}

Error Consensus::Initialize(const context::Context& ctx, const Parameters& params,
                            const ids::ID& genesisID, std::uint64_t /*genesisHeight*/,
                            block::Time /*genesisTimestamp*/) {
  // Stored before the metrics are registered, so a refused registration still leaves the arguments
  // in place.
  this->ctx = ctx;
  this->params = params;
  lastAccepted = genesisID;
  return initMetrics(metrics::DefaultRegistry());
}

Error Consensus::InitializeWithContext(const ConsensusContext& ctx, const Parameters& params,
                                       const ids::ID& genesisID, std::uint64_t /*genesisHeight*/,
                                       block::Time /*genesisTimestamp*/) {
  this->ctx = ctx.Context;
  this->params = params;
  lastAccepted = genesisID;
  return initMetrics(ctx.Registerer);
}

Error Consensus::initMetrics(metrics::Registry& registerer) {
  // Attached before registering, so that the model counts even when a registration fails.
  consensusMetrics& m = metrics.emplace(consensusMetrics{
      .numProcessing = metrics::Gauge({"blks_processing", "Number of blocks currently processing"}),
      .numAccepted = metrics::Counter({"blks_accepted_count", "Total number of accepted blocks"}),
      .numRejected = metrics::Counter({"blks_rejected_count", "Total number of rejected blocks"}),
  });
  if (Error err = registerer.Register(m.numProcessing)) return err;
  if (Error err = registerer.Register(m.numAccepted)) return err;
  if (Error err = registerer.Register(m.numRejected)) return err;
  return {};
}

Error Consensus::Add(const context::Context& /*ctx*/, block::Block& blk) {
  const ids::ID blkID = blk.ID();
  // Tested before the parent, so a block carrying the last accepted identifier is refused even if
  // its parent is known.
  if (blkID == lastAccepted) return errUnknownParentBlock;
  const ids::ID parentID = blk.ParentID();
  const bool knownParent = parentID == lastAccepted || blocks.contains(parentID) ||
                           parentID == chaintest::Genesis().ID();
  if (!knownParent) return errUnknownParentBlock;

  blocks.insert_or_assign(blkID, &blk);
  processing.insert_or_assign(blkID, true);
  if (metrics) metrics->numProcessing.Inc();
  return {};
}

Error Consensus::RecordPoll(const context::Context& ctx, const bag::Bag<ids::ID>& votes) {
  ids::ID topChoice = ids::Empty;
  // Starting at 0 with a strict comparison keeps the first of equal counts: 2 and 2 leaves the
  // earlier one. The highest count decides alone, with no threshold from params.
  std::int64_t maxVotes = 0;
  for (const ids::ID& id : votes.List()) {
    const std::int64_t count = votes.Count(id);
    if (count > maxVotes) {
      topChoice = id;
      maxVotes = count;
    }
  }
  if (topChoice == ids::Empty) return {};
  const auto it = blocks.find(topChoice);
  if (it == blocks.end()) return {};

  block::Block& blk = *it->second;
  // Accept runs before the bookkeeping, so on failure the block stays in processing and no metric
  // moves.
  if (Error err = blk.Accept(ctx)) return err;
  processing.erase(topChoice);
  if (metrics) {
    metrics->numProcessing.Dec();
    metrics->numAccepted.Inc();
  }
  return rejectConflicting(ctx, blk);
}

Error Consensus::rejectConflicting(const context::Context& ctx, block::Block& accepted) {
  const ids::ID acceptedParent = accepted.ParentID();
  // The rejections below read blocks and erase only from processing, which keeps this iteration
  // valid. A Reject that called Add could rehash the map under it.
  for (const auto& [id, blk] : blocks) {
    if (blk->ID() == accepted.ID()) continue;
    if (blk->ParentID() == acceptedParent) {
      if (Error err = rejectWithDescendants(ctx, *blk)) return err;
    }
  }
  return {};
}

Error Consensus::rejectWithDescendants(const context::Context& ctx, block::Block& blk) {
  const ids::ID blkID = blk.ID();
  // Each level scans the whole map again. For a chain a, b, c rejected from a, the calls to Reject
  // run c, b, a.
  for (const auto& [id, child] : blocks) {
    if (child->ParentID() == blkID) {
      if (Error err = rejectWithDescendants(ctx, *child)) return err;
    }
  }
  if (Error err = blk.Reject(ctx)) return err;
  processing.erase(blkID);
  if (metrics) {
    metrics->numProcessing.Dec();
    metrics->numRejected.Inc();
  }
  return {};
}

const metrics::Metric* findMetric(std::span<const metrics::MetricFamily> families,
                                  std::string_view name) {
  for (const metrics::MetricFamily& family : families) {
    // The pointer leads into the caller's families and lasts only as long as they do.
    if (family.name == name && !family.metrics.empty()) return &family.metrics.front();
  }
  return nullptr;
}

}  // namespace lcc::chain
