// The benchmarks' model and its finalization threshold. AddBlock, AddVote, ProcessReorg,
// CheckFinalization and Reset take the engine's lock and may run on several threads at once; the
// embedded engine's calls bypass it, and Start writes the flag unguarded, so Start must not
// overlap Reset or IsBootstrapped.

#pragma once

#include <absl/base/thread_annotations.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/transitive.h"
#include "ids/id.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/rwlock/rw_lock.h"

namespace lcc::chain {

// Distinct voters at which a block is finalized, whatever the parameters say.
inline constexpr std::size_t kFinalizationVoters = 67;

// A lock-guarded, in-memory chain model that exists to be measured. Its map work is
// deliberately plain: no size hints, vote maps made on first use, height lists that keep
// duplicates and a reorganisation walk over every block stored at each height. Keep it so:
// the benchmarks measure exactly this work.
//
// Blocks are the caller's; the maps hold non-owning pointers. Code outside the model reads or
// writes the public maps under mu (rwlock::ReaderLock, rwlock::WriterLock), which clang's
// thread-safety analysis checks; a benchmark that writes them unlocked, while no other thread
// uses the engine, says so where it does.
class BenchmarkEngine {
 public:
  using VoteMap = absl::flat_hash_map<ids::NodeID, bool>;
  // The blocks added at one height, in order, duplicates kept. Most heights hold one block,
  // which is kept inline: a new height costs no list allocation.
  using HeightList = absl::InlinedVector<const chaintest::TestBlock*, 1>;

  BenchmarkEngine(const BenchmarkEngine&) = delete;
  BenchmarkEngine& operator=(const BenchmarkEngine&) = delete;

  // The embedded engine's operations.
  Error Start(const context::Context& ctx, std::uint32_t requestID) noexcept {
    return engine->Start(ctx, requestID);
  }
  Error Stop(const context::Context& ctx) noexcept { return engine->Stop(ctx); }
  bool IsBootstrapped() const noexcept { return engine->IsBootstrapped(); }
  Result<std::any> HealthCheck(const context::Context& ctx) const {
    return engine->HealthCheck(ctx);
  }

  // Stores the block by identifier (replacing an earlier entry) and appends it to its height's
  // list (even when already there); gives it an empty vote map unless it has one.
  Error AddBlock(const chaintest::TestBlock& block) ABSL_LOCKS_EXCLUDED(mu);
  // Records the voter for the block, added or not; at kFinalizationVoters distinct voters the
  // block is finalized for good.
  Error AddVote(const ids::ID& blockID, const ids::NodeID& voterID) ABSL_LOCKS_EXCLUDED(mu);
  // Looks down from the tip's height to height 1 for the first finalized block stored there,
  // then prefers the tip whatever the search found.
  Error ProcessReorg(const chaintest::TestBlock& newChainTip) ABSL_LOCKS_EXCLUDED(mu);
  bool CheckFinalization(const ids::ID& blockID) const ABSL_LOCKS_EXCLUDED(mu);
  // Drops every map for a new empty one, prefers Genesis and un-bootstraps the engine, which
  // stays the same instance.
  void Reset() ABSL_LOCKS_EXCLUDED(mu);

  // Owned, and kept for the engine's whole life.
  const std::unique_ptr<Transitive> engine;
  absl::flat_hash_map<ids::ID, const chaintest::TestBlock*> blocks ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<std::uint64_t, HeightList> blocksByHeight ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<ids::ID, VoteMap> votes ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<ids::ID, bool> finalized ABSL_GUARDED_BY(mu);
  ids::ID preferred ABSL_GUARDED_BY(mu);
  // Guards the maps and preferred, and the bootstrapped flag while Reset clears it.
  mutable rwlock::RWLock mu;

 private:
  explicit BenchmarkEngine(std::unique_ptr<Transitive> e) noexcept;
  friend BenchmarkEngine NewBenchmarkEngine();
};

// An empty engine preferring Genesis; its embedded engine is not started.
BenchmarkEngine NewBenchmarkEngine();

}  // namespace lcc::chain
