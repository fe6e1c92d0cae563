// Random histories of the benchmark engine, sequential and concurrent. As in history.h, blocks
// are named by creation order (b0 is the genesis) and referred to by counting back from the
// newest one; voters are numbered, and a vote step casts the votes of a run of them, so that
// histories reach the finalization threshold in a few steps.

#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <rapidcheck.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/chain/explore/check.h"
#include "engine/chain/explore/steps.h"
#include "engine/chain/models/benchmark_engine.h"
#include "ids/id.h"

namespace lcc::chain::explore {

// Several threads' steps over one set of blocks made beforehand: blocks[i] is the back
// reference of block i+1's parent among the blocks made before it (b0 is the genesis).
struct ConcurrentHistory {
  std::vector<int> blocks;
  std::vector<std::vector<BenchStep>> threads;
};

ids::NodeID VoterID(int voter);

// Sequential histories of every operation; votesOnly keeps to Vote and Check, the two
// operations that a finalization double offers.
rc::Gen<BenchHistory> BenchHistories(bool votesOnly);
// Two to four threads of Add, Vote, Reorg and Check steps; a thread's Add adds the block of
// that number, a back reference counts from the newest made block.
rc::Gen<ConcurrentHistory> ConcurrentHistories();

void showValue(const BenchHistory& history, std::ostream& os);
// One step of a concurrent history whose blocks, genesis included, number made.
void ShowConcurrentStep(const BenchStep& step, int made, std::ostream& os);
void showValue(const ConcurrentHistory& history, std::ostream& os);

// What finalization must answer: a block is finalized exactly when kFinalizationVoters
// distinct voters have voted for it since the start or the last reset. Engine offers AddVote
// and CheckFinalization as BenchmarkEngine does.
class FinalizationOracle {
 public:
  template <typename Engine>
  void Vote(Engine& engine, const ids::ID& id, int first, int count) {
    for (int v = first; v < first + count; ++v) (void)engine.AddVote(id, VoterID(v));
    Record(id, first, count);
  }
  // Votes cast elsewhere (by another thread).
  void Record(const ids::ID& id, int first, int count) {
    for (int v = first; v < first + count; ++v) voters_[id].insert(v);
  }
  template <typename Engine>
  void Check(const Engine& engine, const ids::ID& id, int step) const {
    const auto it = voters_.find(id);
    RequireSame(Finalized(id), engine.CheckFinalization(id), step, [&] {
      return "a block is finalized exactly when 67 distinct voters voted for it: "
             "CheckFinalization of " +
             Name(id) + " after " + std::to_string(it == voters_.end() ? 0 : it->second.size()) +
             " distinct voters";
    });
  }
  bool Finalized(const ids::ID& id) const {
    const auto it = voters_.find(id);
    return it != voters_.end() && it->second.size() >= kFinalizationVoters;
  }
  const absl::flat_hash_map<ids::ID, absl::flat_hash_set<int>>& Voters() const { return voters_; }
  void Reset() { voters_.clear(); }

 private:
  absl::flat_hash_map<ids::ID, absl::flat_hash_set<int>> voters_;
};

}  // namespace lcc::chain::explore
