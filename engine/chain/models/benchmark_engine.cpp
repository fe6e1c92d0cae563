#include "engine/chain/models/benchmark_engine.h"

#include <absl/hash/hash.h>

#include <cstddef>

namespace lcc::chain {

BenchmarkEngine::BenchmarkEngine(std::unique_ptr<Transitive> e) noexcept
    : engine(std::move(e)), preferred(chaintest::Genesis().ID()) {}

BenchmarkEngine NewBenchmarkEngine() { return BenchmarkEngine(New()); }

Error BenchmarkEngine::AddBlock(const chaintest::TestBlock& block) {
  // The block is the caller's and not guarded here: read it before locking.
  const ids::ID id = block.ID();
  const std::uint64_t height = block.Height();
  const rwlock::WriterLock lock(mu);
  blocks.insert_or_assign(id, &block);
  blocksByHeight[height].push_back(&block);
  votes.try_emplace(id);
  return {};
}

Error BenchmarkEngine::AddVote(const ids::ID& blockID, const ids::NodeID& voterID) {
  // Both maps hash the block identifier alike: hash it once, before locking.
  const std::size_t blockHash = absl::Hash<ids::ID>{}(blockID);
  const rwlock::WriterLock lock(mu);
  auto block = votes.find(blockID, blockHash);
  if (block == votes.end()) block = votes.try_emplace(blockID).first;
  VoteMap& voters = block->second;
  voters.insert_or_assign(voterID, true);
  if (voters.size() >= kFinalizationVoters) {
    if (const auto mark = finalized.find(blockID, blockHash); mark != finalized.end()) {
      mark->second = true;
    } else {
      finalized.try_emplace(blockID, true);
    }
  }
  return {};
}

// Flattened: the walk is the measured loop, and a call per examined block would double it.
[[gnu::flatten]] Error BenchmarkEngine::ProcessReorg(const chaintest::TestBlock& newChainTip) {
  const ids::ID tipID = newChainTip.ID();
  const rwlock::WriterLock lock(mu);
  bool found = false;
  for (std::uint64_t height = newChainTip.Height(); height > 0 && !found; --height) {
    const auto level = blocksByHeight.find(height);
    if (level == blocksByHeight.end()) continue;
    for (const chaintest::TestBlock* b : level->second) {
      if (finalized.contains(b->ID())) {
        found = true;
        break;
      }
    }
  }
  // Nothing reads where the search stopped: keep the compiler from dropping the walk.
  asm volatile("" : : "r"(found));
  preferred = tipID;
  return {};
}

bool BenchmarkEngine::CheckFinalization(const ids::ID& blockID) const {
  const rwlock::ReaderLock lock(mu);
  return finalized.contains(blockID);
}

void BenchmarkEngine::Reset() {
  const rwlock::WriterLock lock(mu);
  blocks = {};
  blocksByHeight = {};
  votes = {};
  finalized = {};
  preferred = chaintest::Genesis().ID();
  engine->bootstrapped = false;
}

}  // namespace lcc::chain
