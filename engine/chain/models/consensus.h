// The reference consensus, its default parameters and its metrics. The registry given at
// initialisation is used only there: it keeps its own share of each metric, so registrations and
// gathered values outlive the model. Metric updates are atomic and may be gathered from another
// thread; the rest of the model has no locks.

#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/chain/block/block.h"
#include "engine/chain/transitive.h"
#include "ids/id.h"
#include "node/utils/bag/bag.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/metrics/metrics.h"

namespace lcc::chain {

inline const Error errUnknownParentBlock = errors::New("unknown parent block");

// Where InitializeWithContext takes its context and the registry for the model's metrics.
struct ConsensusContext {
  context::Context Context;
  metrics::Registry& Registerer;
};

// The reference consensus's metrics: "blks_processing", "blks_accepted_count" and
// "blks_rejected_count".
struct consensusMetrics {
  metrics::Gauge numProcessing;
  metrics::Counter numAccepted;
  metrics::Counter numRejected;
};

// A reference model of linear-chain consensus: the most-voted block of a poll is accepted at
// once and its siblings are rejected with all their descendants. The blocks decide themselves
// (Accept, Reject) and their errors come back unchanged. Holds the blocks it is given without
// owning them; one thread at a time.
class Consensus {
 public:
  context::Context ctx;
  Parameters params;
  // Every block ever added; entries are never removed.
  absl::flat_hash_map<ids::ID, block::Block*> blocks;
  // The added blocks not yet decided here; only membership counts.
  absl::flat_hash_map<ids::ID, bool> processing;
  // The genesis identifier given at initialisation; polls never move it.
  ids::ID lastAccepted;
  // Attached by initMetrics; while empty no metric moves.
  std::optional<consensusMetrics> metrics;

  // Stores the arguments and registers the metrics with the process-wide default registry,
  // which keeps them until the process ends: a second model cannot register there.
  Error Initialize(const context::Context& ctx, const Parameters& params, const ids::ID& genesisID,
                   std::uint64_t genesisHeight, block::Time genesisTimestamp);
  // As Initialize, registering with ctx.Registerer instead.
  Error InitializeWithContext(const ConsensusContext& ctx, const Parameters& params,
                              const ids::ID& genesisID, std::uint64_t genesisHeight,
                              block::Time genesisTimestamp);

  // Records blk as processing. errUnknownParentBlock for the last accepted block itself and
  // for a block whose parent is neither the last accepted one, nor added, nor Genesis. The
  // block must outlive the model.
  Error Add(const context::Context& ctx, block::Block& blk);

  // Accepts the block with the most votes (ties go to the first met in the bag's unspecified
  // order) and rejects its siblings with their descendants. An empty poll, or one whose top
  // choice is not known here, changes nothing.
  Error RecordPoll(const context::Context& ctx, const bag::Bag<ids::ID>& votes);

  // Creates and attaches a new metrics record, then registers its three metrics in order.
  // A refusal is returned unchanged at once; what was registered before it stays registered.
  Error initMetrics(metrics::Registry& registerer);

  // Rejects, with their descendants, the blocks that share accepted's parent.
  Error rejectConflicting(const context::Context& ctx, block::Block& accepted);
  // Rejects every descendant of blk, depth first, and then blk; the first failure ends it.
  Error rejectWithDescendants(const context::Context& ctx, block::Block& blk);
};

std::unique_ptr<Consensus> NewConsensus();

// Every count 1, a time limit of one second.
Parameters DefaultParameters();

// The first metric of the first family named name that holds one; nullptr when none does.
const metrics::Metric* findMetric(std::span<const metrics::MetricFamily> families,
                                  std::string_view name);

}  // namespace lcc::chain
