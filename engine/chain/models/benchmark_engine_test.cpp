/*
 * Checks the benchmark engine and the workloads that drive it, from single calls up to whole
 * iterations. Engine tests change the maps through AddBlock, AddVote and ProcessReorg, then take a
 * copy of the whole state under the reader lock and compare that copy with what they expect. The
 * workload tests do the same after each iteration, so that work left over from an earlier one
 * shows up as a wrong count. An Error reads as true when a call failed, which is why successful
 * calls stand inside ASSERT_FALSE.
 */
#include "engine/chain/models/benchmark_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain/workloads/benchmark_workloads.h"
#include "platform/rwlock/rw_lock.h"

namespace lcc::chain {
namespace {

using bench::Chain;

const context::Context ctx = context::Background();

// What the engine holds, copied under its lock as any reader takes it.
struct State {
  decltype(BenchmarkEngine::blocks) blocks;
  decltype(BenchmarkEngine::blocksByHeight) blocksByHeight;
  decltype(BenchmarkEngine::votes) votes;
  decltype(BenchmarkEngine::finalized) finalized;
  ids::ID preferred;
};

// The returned copy is built before the lock is released, so the five members belong to one moment
// even while other threads write. Only pointers to blocks are copied: the blocks must outlive the
// use of the snapshot. The caller must not hold mu for writing.
State Read(const BenchmarkEngine& engine) {
  const rwlock::ReaderLock hold(engine.mu);
  return {engine.blocks, engine.blocksByHeight, engine.votes, engine.finalized, engine.preferred};
}

// The finalization counts rely on these identifiers being distinct, because a repeated voter only
// overwrites its own entry in a vote map.
std::vector<ids::NodeID> NewVoters(std::size_t n) {
  std::vector<ids::NodeID> voters(n);
  for (ids::NodeID& v : voters) v = ids::GenerateTestNodeID();
  return voters;
}

// A started engine and a chain of blocks the test adds as it needs.
class BenchmarkEngineTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test runs on an engine that
  // did not start.
  void SetUp() override { ASSERT_FALSE(engine.Start(ctx, 0)); }
  // A failed ASSERT leaves only this helper, not the test that called it; callers therefore wrap
  // it in ASSERT_NO_FATAL_FAILURE.
  void AddChain(std::size_t n) { ASSERT_FALSE(bench::Extend(chain, n, &engine)); }
  void Vote(const ids::ID& id, const ids::NodeID& voter) {
    ASSERT_FALSE(engine.AddVote(id, voter));
  }

  // The engine can be neither copied nor moved; it is built in place from the returned value.
  BenchmarkEngine engine = NewBenchmarkEngine();
  Chain chain;
};

TEST(BenchmarkEngine, StartsEmptyPreferringGenesisAndNotBootstrapped) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  EXPECT_FALSE(engine.IsBootstrapped());
  const State s = Read(engine);
  EXPECT_EQ(s.preferred, chaintest::Genesis().ID());
  EXPECT_TRUE(s.blocks.empty());
  EXPECT_TRUE(s.blocksByHeight.empty());
  EXPECT_TRUE(s.votes.empty());
  EXPECT_TRUE(s.finalized.empty());
  EXPECT_FALSE(engine.CheckFinalization(ids::GenerateTestID()));

  // The embedded engine's operations, on the benchmark engine itself.
  ASSERT_FALSE(engine.Start(ctx, 3));
  EXPECT_TRUE(engine.IsBootstrapped());
  ASSERT_FALSE(engine.Stop(ctx));
  // Stop leaves the flag set; in this model it is Reset that clears it.
  EXPECT_TRUE(engine.IsBootstrapped());
  auto [report, err] = engine.HealthCheck(ctx);
  ASSERT_FALSE(err);
  // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
  // report fails the next check.
  const auto* health = std::any_cast<HealthMap>(&report);
  ASSERT_NE(health, nullptr);
  EXPECT_TRUE(std::any_cast<bool>(health->at("healthy")));
}

TEST_F(BenchmarkEngineTest, AddingABlockAgainKeepsOneEntryItsVotesAndBothListEntries) {
  ASSERT_NO_FATAL_FAILURE(AddChain(2));
  const chaintest::TestBlock& block = *chain[1];
  const ids::ID id = block.ID();
  const ids::NodeID voter = ids::GenerateTestNodeID();
  ASSERT_NO_FATAL_FAILURE(Vote(id, voter));

  ASSERT_FALSE(engine.AddBlock(block));
  const State s = Read(engine);
  EXPECT_EQ(s.blocks.size(), 2u);
  EXPECT_EQ(s.blocks.at(id), &block);
  // The chain starts at height 1, so chain[1] sits at height 2. Adding it twice appends it twice,
  // while the identifier map still has one entry per block.
  EXPECT_EQ(s.blocksByHeight.at(2), (BenchmarkEngine::HeightList{&block, &block}));
  EXPECT_EQ(s.blocksByHeight.at(1).size(), 1u);
  ASSERT_EQ(s.votes.at(id).size(), 1u);
  EXPECT_TRUE(s.votes.at(id).contains(voter));

  // Another block with the same identifier replaces the entry and joins the list.
  const chaintest::TestBlock twin = block;
  ASSERT_FALSE(engine.AddBlock(twin));
  const State after = Read(engine);
  EXPECT_EQ(after.blocks.at(id), &twin);
  EXPECT_EQ(after.blocksByHeight.at(2).size(), 3u);
  // AddBlock uses try_emplace for the vote map, so the vote cast earlier survives the replacement
  // of the block.
  EXPECT_EQ(after.votes.at(id).size(), 1u);
}

TEST_F(BenchmarkEngineTest, ReorganisationAlwaysPrefersTheTipAndChangesNothingElse) {
  ASSERT_NO_FATAL_FAILURE(AddChain(5));
  chaintest::TestBlock heightZero;
  heightZero.id = ids::GenerateTestID();
  // A child of chain[2], at height 3, has height 4. The walk looks at levels 4 and 3, then stops
  // at 2, where chain[1] is finalized.
  const auto forkFromThree = chaintest::BuildChild(*chain[2]);  // never added

  struct Case {
    const char* name;
    const chaintest::TestBlock* tip;
    const chaintest::TestBlock* finalizedBlock;  // marked before the reorganisation
  };
  // The order matters: all cases share one engine and finalized marks are not removed, so the
  // cases that need none come first.
  const Case cases[] = {
      {"tip at height 0, no level examined", &heightZero, nullptr},
      {"Genesis as tip", &chaintest::Genesis(), nullptr},
      {"no finalized block: the walk reaches height 1", chain[4].get(), nullptr},
      {"finalized block below a tip never added", forkFromThree.get(), chain[1].get()},
      {"finalized block at the tip's own height", chain[3].get(), chain[3].get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope releases the lock before Read and ProcessReorg take it themselves.
      const rwlock::WriterLock hold(engine.mu);
      if (c.finalizedBlock) engine.finalized[c.finalizedBlock->ID()] = true;
      // With an unrelated identifier in place, the later check passes only if this call wrote the
      // tip, not because it was preferred already.
      engine.preferred = ids::GenerateTestID();
    }
    const State before = Read(engine);

    ASSERT_FALSE(engine.ProcessReorg(*c.tip));
    const State after = Read(engine);
    EXPECT_EQ(after.preferred, c.tip->ID());
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.blocksByHeight, before.blocksByHeight);
    EXPECT_EQ(after.votes, before.votes);
    EXPECT_EQ(after.finalized, before.finalized);
  }
}

// Writers add every block and vote from their own voters while readers check finalization;
// the lock must keep the maps whole, and a block once finalized stays finalized.
TEST(BenchmarkEngineConcurrency, AddsVotesAndChecksFromSeveralThreadsAtOnce) {
  constexpr std::size_t kWriters = 6;
  constexpr std::size_t kReaders = 2;
  // Five writers give a block only 60 voters, below the threshold of 67, so it is finalized only
  // once the sixth has begun voting on it.
  constexpr std::size_t kVotersPerWriter = 12;  // 72 voters a block: all end finalized
  BenchmarkEngine engine = NewBenchmarkEngine();
  ASSERT_FALSE(engine.Start(ctx, 0));
  Chain chain;
  // Without an engine the blocks are only built; adding them is left to the writers.
  ASSERT_FALSE(bench::Extend(chain, 16, nullptr));
  std::vector<std::vector<ids::NodeID>> voters;
  for (std::size_t w = 0; w < kWriters; ++w) voters.push_back(NewVoters(kVotersPerWriter));

  // The count must equal the number of threads that arrive, or they would all wait for ever.
  std::latch start(kWriters + kReaders);
  std::atomic<std::size_t> writing{kWriters};
  std::atomic<int> errors{0};
  std::atomic<int> unfinalized{0};
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < kWriters; ++w) {
    // The index is captured by value because the loop changes it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, w] {
      start.arrive_and_wait();
      for (std::size_t k = 0; k < chain.size(); ++k) {
        // Each writer starts at a different block and wraps round: with 16 blocks, writer 2 visits
        // 2 to 15, then 0 and 1.
        const chaintest::TestBlock& block = *chain[(k + w) % chain.size()];
        if (engine.AddBlock(block)) ++errors;
        for (const ids::NodeID& v : voters[w]) {
          if (engine.AddVote(block.ID(), v)) ++errors;
        }
      }
      // Counted down after the writer's last vote; at zero the readers leave their loop.
      --writing;
    });
  }
  for (std::size_t r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      std::vector<bool> seen(chain.size(), false);
      start.arrive_and_wait();
      while (writing.load() > 0) {
        for (std::size_t k = 0; k < chain.size(); ++k) {
          const bool now = engine.CheckFinalization(chain[k]->ID());
          // Once a reader has seen a block finalized, a later negative answer is an error. The
          // record is the reader's own and needs no lock.
          if (seen[k] && !now) ++unfinalized;
          seen[k] = seen[k] || now;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(unfinalized.load(), 0);
  const State s = Read(engine);
  EXPECT_EQ(s.blocks.size(), chain.size());
  EXPECT_EQ(s.finalized.size(), chain.size());
  for (const auto& block : chain) {
    // Each writer added every block, so a height lists its block six times, though the identifier
    // map holds it once.
    EXPECT_EQ(s.blocksByHeight.at(block->Height()).size(), kWriters);
    EXPECT_EQ(s.votes.at(block->ID()).size(), kWriters * kVotersPerWriter);
  }
}

// The health report the benchmark engine hands on: maps share their entries until changed.
TEST(HealthMap, ChangingOneReportLeavesEveryOtherUntouched) {
  const HealthMap a = HealthMap::Healthy();
  HealthMap b = a;
  b["extra"] = 1;
  EXPECT_EQ(a.size(), 1u);
  EXPECT_FALSE(a.contains("extra"));
  EXPECT_EQ(b.size(), 2u);

  HealthMap c = b;  // a copy of a changed map is a map of its own
  // The new value also changes the stored type from bool to string; the bool casts below would
  // throw if a or b had changed with it.
  c["healthy"] = std::string("no");
  EXPECT_TRUE(std::any_cast<bool>(b.at("healthy")));
  EXPECT_TRUE(std::any_cast<bool>(a.at("healthy")));
  // A report made after the changes must still be the plain one, so the edits did not reach what
  // new reports start from.
  const HealthMap next = HealthMap::Healthy();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next.begin()->first, "healthy");
  EXPECT_TRUE(std::any_cast<bool>(next.find("healthy")->second));

  HealthMap d = std::move(c);
  EXPECT_TRUE(c.empty());  // NOLINT(bugprone-use-after-move): what a move leaves behind
  EXPECT_EQ(std::any_cast<std::string>(d.at("healthy")), "no");
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(b.size(), 2u);
  b = a;
  EXPECT_EQ(b.size(), 1u);
  const HealthMap empty;
  EXPECT_EQ(empty.find("healthy"), empty.end());
}

// The benchmarks' workloads, run for a few iterations as the benchmarks run them.

class VoteBatchTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(VoteBatchTest, EveryIterationFinalizesAllTenBlocksFromSixtySevenVotersOn) {
  const std::size_t voteCount = GetParam();
  bench::VoteBatch w;
  ASSERT_FALSE(w.SetUp(voteCount));
  for (int iteration = 0; iteration < 3; ++iteration) {
    ASSERT_FALSE(w.Iterate());
    const State s = Read(w.engine);
    // The literal 67 is separate from kFinalizationVoters, so changing the constant makes this
    // test fail.
    EXPECT_EQ(s.finalized.size(), voteCount >= 67 ? 10u : 0u);
    for (const auto& block : w.blocks) {
      EXPECT_EQ(w.engine.CheckFinalization(block->ID()), voteCount >= 67);
      EXPECT_EQ(s.votes.at(block->ID()).size(), voteCount);
    }
  }
}

// One below the threshold, exactly on it, and well above it.
INSTANTIATE_TEST_SUITE_P(Voters, VoteBatchTest, ::testing::Values(66, 67, 100));

TEST(Workloads, EachReorganisationPrefersTheForkTipAndAddsOneCopyOfTheForkPerHeight) {
  constexpr std::size_t kLength = 10;
  constexpr std::size_t kDepth = 5;
  bench::ChainReorg w;
  ASSERT_FALSE(w.SetUp(kLength, kDepth));
  ASSERT_EQ(w.altChain.size(), kLength - kDepth);
  EXPECT_EQ(w.altChain.front()->Height(), kDepth + 1);
  EXPECT_EQ(w.altChain.front()->ParentID(), w.mainChain[kDepth - 1]->ID());
  for (std::size_t iteration = 1; iteration <= 3; ++iteration) {
    ASSERT_FALSE(w.Iterate());
    const State s = Read(w.engine);
    EXPECT_EQ(s.preferred, w.altChain.back()->ID());
    EXPECT_EQ(s.finalized.size(), kDepth);
    // Blocks are keyed by identifier, so adding the fork again leaves 15 entries; only the height
    // lists grow.
    EXPECT_EQ(s.blocks.size(), kLength + (kLength - kDepth));
    for (std::size_t height = 1; height <= kLength; ++height) {
      const auto& level = s.blocksByHeight.at(height);
      if (height <= kDepth) {
        EXPECT_EQ(level.size(), 1u);
        continue;
      }
      ASSERT_EQ(level.size(), 1 + iteration) << "height " << height;
      EXPECT_EQ(level[0], w.mainChain[height - 1].get());
      // Fork blocks start at height 6: height 8 gives index 8 - 5 - 1 = 2. After three iterations
      // that level holds four entries, one main block and three copies of this one.
      const auto* forkBlock = w.altChain[height - kDepth - 1].get();
      EXPECT_EQ(std::count(level.begin(), level.end(), forkBlock),
                static_cast<std::ptrdiff_t>(iteration));
    }
  }
}

// A reorganisation needs a finalized block below the fork and a fork of at least one block:
// a depth outside the chain stops the run naming the condition, before any block is indexed.
TEST(WorkloadsDeathTest, ChainReorgRefusesADepthOutsideTheChain) {
  struct Case {
    std::size_t length, depth;
    const char* condition;
  };
  const Case cases[] = {
      {10, 0, "reorgDepth >= 1"},
      {10, 10, "reorgDepth < chainLength"},
      {10, 11, "reorgDepth < chainLength"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " of " + std::to_string(c.length));
    // The statement runs in a child process, so the abort does not end the test run. The pattern
    // accepts any line number.
    EXPECT_DEATH(
        {
          bench::ChainReorg w;
          (void)w.SetUp(c.length, c.depth);
        },
        std::string("check failed: ") + c.condition +
            " at engine/chain/workloads/benchmark_workloads\\.cpp:[0-9]+");
  }
}

TEST(Workloads, MixedOperationsFinalizeNothing) {
  bench::MixedOperations w;
  ASSERT_FALSE(w.SetUp());
  for (int iteration = 0; iteration < 2; ++iteration) {
    ASSERT_FALSE(w.Iterate());
    const State s = Read(w.engine);
    EXPECT_TRUE(s.finalized.empty());
    EXPECT_EQ(s.blocks.size(), 100u);
    EXPECT_EQ(s.preferred, w.blocks[80]->ID()) << "the last reorganisation";
    for (std::size_t j = 0; j < w.blocks.size(); ++j) {
      // Block 5 gets 35 voters, block 25 is capped at 50, and block 45 is back at 35. The cap
      // stays below 67, so nothing is finalized.
      const std::size_t k = std::min<std::size_t>(30 + j % 40, 50);
      EXPECT_EQ(s.votes.at(w.blocks[j]->ID()).size(), k) << "block " << j;
    }
  }
}

TEST(Workloads, ConcurrentRoutinesAddTenChainsAndFinalizeNothing) {
  using W = bench::ConcurrentBlockOperations;
  W w;
  ASSERT_FALSE(w.SetUp());
  for (int iteration = 0; iteration < 2; ++iteration) {
    ASSERT_FALSE(w.RunRoutines());
    const State s = Read(w.engine);
    EXPECT_TRUE(s.finalized.empty());
    EXPECT_EQ(s.blocks.size(), W::concurrency * W::blocksPerRoutine);
    EXPECT_EQ(s.votes.size(), W::concurrency * W::blocksPerRoutine);
    ASSERT_EQ(s.blocksByHeight.size(), W::blocksPerRoutine);
    for (const auto& [height, level] : s.blocksByHeight) {
      // Every routine builds its own chain over the same heights, so each height holds one block
      // from each routine.
      EXPECT_EQ(level.size(), W::concurrency) << "height " << height;
    }
    for (const auto& [id, voters] : s.votes) EXPECT_EQ(voters.size(), 5u);

    ASSERT_FALSE(w.Restart());
    EXPECT_TRUE(Read(w.engine).blocks.empty());
    // Reset clears this flag, so a restart that empties the engine that way must also start it
    // again.
    EXPECT_TRUE(w.engine.IsBootstrapped());
  }
}

TEST(Workloads, LargeChainFinalizesNothing) {
  bench::LargeChain w;
  for (int iteration = 0; iteration < 2; ++iteration) {
    // A new engine each time keeps the counts from adding up, and it is destroyed before the
    // workload that owns its blocks.
    BenchmarkEngine engine = NewBenchmarkEngine();
    ASSERT_FALSE(w.Iterate(engine));
    EXPECT_TRUE(engine.IsBootstrapped());
    const State s = Read(engine);
    EXPECT_TRUE(s.finalized.empty());
    EXPECT_EQ(s.blocks.size(), 10000u);
    EXPECT_EQ(s.blocksByHeight.size(), 10000u);
    std::size_t voted = 0;
    for (const auto& [id, voters] : s.votes) {
      // AddBlock gives every block an empty vote map, so the size of votes says nothing about how
      // many blocks were voted on.
      if (voters.empty()) continue;
      ++voted;
      EXPECT_EQ(voters.size(), 50u);
    }
    EXPECT_EQ(voted, 100u);
    EXPECT_EQ(s.votes.at(w.chain[100]->ID()).size(), 50u);
  }
}

}  // namespace
}  // namespace lcc::chain
