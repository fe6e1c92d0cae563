// The transitive engine with its own insertion-ordered map, set, bag and thresholds. Of the
// blocks it points to, the engine owns only the genesis blocks Initialize makes. None of these
// types locks: each is used by one thread at a time.

#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "engine/chain/block/block.h"
#include "engine/chain/models/test_block.h"
#include "ids/id.h"
#include "math/math/math.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace lcc::chain {

// A hash map that walks its entries in the order their keys were first inserted. Entries are
// never removed. The engine's preference among equally voted blocks follows this order.
template <typename K, typename V>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<const K, V>;

  // The value of key; a new key is appended with a value-initialised V.
  V& operator[](const K& key) {
    const auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(key, V{});
    return entries_[it->second].second;
  }
  // The value of key, or null when it has no entry.
  const V* find(const K& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  std::size_t size() const noexcept { return entries_.size(); }

  auto begin() noexcept { return entries_.begin(); }
  auto end() noexcept { return entries_.end(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  absl::flat_hash_map<K, std::size_t> index_;
};

// The engine's own minimal hash set.
template <typename T>
struct Set {
  absl::flat_hash_set<T> items;

  void Add(const T& item) { items.insert(item); }
  // An absent item changes nothing.
  void Remove(const T& item) { items.erase(item); }
  bool Contains(const T& item) const { return items.contains(item); }
  std::int64_t Len() const noexcept { return static_cast<std::int64_t>(items.size()); }
};

template <typename T>
Set<T> NewSet() {
  return {};
}

// The engine's own counting bag; it walks its elements in the order they were first added.
template <typename T>
struct Bag {
  InsertionOrderedMap<T, std::int64_t> counts;

  void Add(const T& item) { AddCount(item, 1); }
  // Adds count, whatever its sign.
  void AddCount(const T& item, std::int64_t count) {
    std::int64_t& c = counts[item];
    c = math::WrappingAdd(c, count);
  }
  // Every element added, with its count.
  const InsertionOrderedMap<T, std::int64_t>& List() const noexcept { return counts; }
};

template <typename T>
Bag<T> NewBag() {
  return {};
}

// Thresholds of the transitive engine. Only AlphaConfidence and Beta are read.
struct TransitiveParams {
  std::int64_t K = 0;
  std::int64_t AlphaPreference = 0;
  std::int64_t AlphaConfidence = 0;
  std::int64_t Beta = 0;
};

// A model of linear-chain consensus with transitive voting: a vote for a block counts for its
// undecided ancestors too, and a block with at least AlphaConfidence votes in Beta consecutive
// polls is accepted with its ancestors, rejecting its processing siblings and their
// descendants. It keeps non-owning pointers to the blocks it is given, which must outlive it,
// and decides them through their Accept and Reject. One thread; no locks.
class TransitiveEngine {
 public:
  TransitiveParams params;
  // Every block ever added, and the genesis; decided blocks stay.
  absl::flat_hash_map<ids::ID, TestBlock*> blocks;
  // Blocks neither accepted nor rejected.
  Set<ids::ID> processing = NewSet<ids::ID>();
  ids::ID preference;
  // The block most recently accepted through acceptBlock.
  ids::ID lastAccepted;
  // Set by Initialize; nothing reads it.
  bool bootstrapped = false;
  // The current poll's tally, direct and transitive, in the order blocks first received a
  // vote. Entries stay across polls and are zeroed at the start of each.
  InsertionOrderedMap<ids::ID, std::int64_t> votes;
  // Consecutive polls in which a block received at least AlphaConfidence votes.
  absl::flat_hash_map<ids::ID, std::int64_t> confidence;
  // Accepted blocks, the genesis included.
  Set<ids::ID> finalized = NewSet<ids::ID>();

  TransitiveEngine() = default;
  TransitiveEngine(const TransitiveEngine&) = delete;
  TransitiveEngine& operator=(const TransitiveEngine&) = delete;

  // Installs an accepted genesis block made from the arguments. Always succeeds.
  Error Initialize(const context::Context& ctx, const TransitiveParams& params,
                   const ids::ID& lastAcceptedID, std::uint64_t lastAcceptedHeight,
                   block::Time lastAcceptedTime);
  // Registers a block whose parent is known; a known identifier changes nothing. The block
  // enters processing, or rejected when its parent is rejected.
  Error Add(TestBlock& block);
  // Applies one poll. The first error of a block's Accept or Reject ends it, unchanged;
  // nothing done before is undone.
  Error RecordPoll(const context::Context& ctx, const Bag<ids::ID>& bag);
  std::int64_t NumProcessing() const noexcept { return processing.Len(); }

 private:
  friend class TransitiveEngineTest;

  void applyTransitiveVotes(ids::ID blockID, std::int64_t count);
  Error acceptBlock(const context::Context& ctx, const ids::ID& blockID);
  Error acceptAncestors(const context::Context& ctx, const ids::ID& blockID);
  Error rejectConflicting(const context::Context& ctx, const TestBlock& accepted);
  Error rejectBlockAndDescendants(const context::Context& ctx, const ids::ID& blockID);
  bool shouldUpdatePreference(const TestBlock& block) const;
  void updatePreferenceFromVotes();

  // The genesis blocks Initialize made; blocks points into them, so they never move.
  std::deque<TestBlock> genesisBlocks_;
};

std::unique_ptr<TransitiveEngine> NewTransitiveEngine();

}  // namespace lcc::chain
