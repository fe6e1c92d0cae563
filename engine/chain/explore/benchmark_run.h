// The benchmark engine driven through histories: the blocks a history makes, the naive model
// of what the engine must hold after it, and the comparison of the two.

#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/benchmark_history.h"
#include "engine/chain/explore/check.h"
#include "engine/chain/models/benchmark_engine.h"

namespace lcc::chain::explore {

// The blocks of a history, the genesis first as b0; the caller's like every other block.
using Blocks = std::vector<std::unique_ptr<chaintest::TestBlock>>;

// A new block under parent, numbered after the blocks made so far.
const chaintest::TestBlock& Make(Blocks& blocks, const chaintest::TestBlock& parent);
Blocks Started();
const chaintest::TestBlock& At(const Blocks& blocks, int ref);
// The identifier a back reference (or kUnknownTarget) names.
ids::ID Named(const Blocks& blocks, int ref);

// The naive model of the benchmark engine: its operations' steps on ordered containers.
struct Expected {
  IdMap<const chaintest::TestBlock*> blocks;
  std::map<std::uint64_t, std::vector<const chaintest::TestBlock*>> byHeight;
  FinalizationOracle votes;
  IdSet withVoteMap;
  ids::ID preferred = chaintest::Genesis().ID();
};

// Compares everything but preferred; heights in any order when threads may have added them in
// any order.
void Compare(const BenchmarkEngine& engine, const Expected& want, int n, bool anyOrder);

// Starts the engine, which must then be bootstrapped.
void Start(BenchmarkEngine& engine);

}  // namespace lcc::chain::explore
