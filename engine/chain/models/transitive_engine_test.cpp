#include "engine/chain/models/transitive_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/chain/status.h"

namespace lcc::chain {

namespace {

const context::Context ctx = context::Background();

template <typename K, typename V>
std::vector<std::pair<K, V>> Entries(const InsertionOrderedMap<K, V>& m) {
  return {m.begin(), m.end()};
}

TEST(TransitiveCollections, BagWalksInInsertionOrderAndAddsAnyCount) {
  Bag<int> bag = NewBag<int>();
  bag.Add(3);
  bag.AddCount(1, 5);
  bag.Add(3);
  bag.AddCount(2, -4);
  bag.AddCount(1, 0);
  bag.AddCount(7, 0);
  EXPECT_EQ(Entries(bag.List()),
            (std::vector<std::pair<int, std::int64_t>>{{3, 2}, {1, 5}, {2, -4}, {7, 0}}));

  // Enough identifiers that a hash order would show.
  Bag<ids::ID> ids = NewBag<ids::ID>();
  std::vector<std::pair<ids::ID, std::int64_t>> want;
  for (int i = 0; i < 200; ++i) {
    want.emplace_back(ids::GenerateTestID(), i);
    ids.AddCount(want.back().first, i);
  }
  EXPECT_EQ(Entries(ids.List()), want);

  // Counts wrap rather than overflow.
  Bag<int> big = NewBag<int>();
  big.AddCount(0, std::numeric_limits<std::int64_t>::max());
  big.Add(0);
  EXPECT_EQ(*big.List().find(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(big.List().find(1), nullptr);
}

TEST(TransitiveCollections, SetRemovesOnlyWhatItHolds) {
  Set<int> set = NewSet<int>();
  set.Add(1);
  set.Add(1);
  set.Add(2);
  set.Remove(5);
  EXPECT_EQ(set.Len(), 2);
  set.Remove(1);
  EXPECT_FALSE(set.Contains(1));
  EXPECT_TRUE(set.Contains(2));
  EXPECT_EQ(set.Len(), 1);
}

}  // namespace

// Has the engine's internals in reach (it is the engine's friend).
class TransitiveEngineTest : public ::testing::Test {
 protected:
  void Init(const TransitiveParams& params) {
    ASSERT_FALSE(engine->Initialize(ctx, params, genesis, 0, t0));
  }

  // Makes a block and adds it, which must succeed.
  TestBlock& Block(const ids::ID& parent, std::uint64_t height) {
    TestBlock& b = New(parent, height);
    EXPECT_FALSE(engine->Add(b));
    return b;
  }
  TestBlock& New(const ids::ID& parent, std::uint64_t height) {
    TestBlock& b = blocks.emplace_back();
    b.IDV = ids::GenerateTestID();
    b.ParentV = parent;
    b.HeightV = height;
    b.TimestampV = t0 + std::chrono::seconds(height);
    return b;
  }

  Error Poll(std::initializer_list<std::pair<const TestBlock*, std::int64_t>> votes) {
    Bag<ids::ID> bag = NewBag<ids::ID>();
    for (const auto& [b, n] : votes) bag.AddCount(b->IDV, n);
    return engine->RecordPoll(ctx, bag);
  }

  std::int64_t Confidence(const TestBlock& b) const {
    const auto it = engine->confidence.find(b.IDV);
    return it == engine->confidence.end() ? 0 : it->second;
  }
  const std::int64_t* Tally(const ids::ID& id) const { return engine->votes.find(id); }

  Error AcceptBlock(const ids::ID& id) { return engine->acceptBlock(ctx, id); }

  std::unique_ptr<TransitiveEngine> engine = NewTransitiveEngine();
  ids::ID genesis = ids::GenerateTestID();
  block::Time t0 = std::chrono::system_clock::now();
  std::deque<TestBlock> blocks;  // the engine points into it, so it never moves
  Error boom = errors::New("boom");
};

namespace {

TEST_F(TransitiveEngineTest, InitializeInstallsAnAcceptedGenesis) {
  EXPECT_TRUE(engine->blocks.empty());
  EXPECT_EQ(engine->NumProcessing(), 0);
  EXPECT_EQ(engine->finalized.Len(), 0);
  EXPECT_FALSE(engine->bootstrapped);
  EXPECT_EQ(engine->preference, ids::Empty);
  EXPECT_EQ(engine->lastAccepted, ids::Empty);
  // A new engine's thresholds are all zero.
  EXPECT_EQ(std::tuple(engine->params.K, engine->params.AlphaPreference,
                       engine->params.AlphaConfidence, engine->params.Beta),
            std::tuple(0, 0, 0, 0));

  ASSERT_NO_FATAL_FAILURE(Init({5, 4, 3, 2}));
  EXPECT_EQ(engine->params.K, 5);
  EXPECT_EQ(engine->params.AlphaPreference, 4);
  EXPECT_EQ(engine->params.AlphaConfidence, 3);
  EXPECT_EQ(engine->params.Beta, 2);
  ASSERT_EQ(engine->blocks.size(), 1u);
  const TestBlock& g = *engine->blocks.at(genesis);
  EXPECT_EQ(g.IDV, genesis);
  EXPECT_EQ(g.ParentV, ids::Empty);
  EXPECT_EQ(g.HeightV, 0u);
  EXPECT_EQ(g.TimestampV, t0);
  EXPECT_EQ(g.StatusV, StatusAccepted);
  EXPECT_TRUE(engine->finalized.Contains(genesis));
  EXPECT_EQ(engine->NumProcessing(), 0);
  EXPECT_EQ(engine->lastAccepted, genesis);
  EXPECT_EQ(engine->preference, genesis);
  EXPECT_TRUE(engine->bootstrapped);
}

TEST_F(TransitiveEngineTest, AddingAKnownBlockChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  TestBlock& a = Block(genesis, 1);

  // Another block under a known identifier is not stored, even with an unknown parent.
  TestBlock other;
  other.IDV = a.IDV;
  other.ParentV = ids::GenerateTestID();
  other.HeightV = 9;
  EXPECT_FALSE(engine->Add(other));
  EXPECT_EQ(engine->blocks.at(a.IDV), &a);
  EXPECT_EQ(other.StatusV, StatusUnknown);
  EXPECT_EQ(engine->NumProcessing(), 1);
  EXPECT_EQ(engine->preference, a.IDV);

  // A decided block added again keeps its decision.
  ASSERT_FALSE(Poll({{&a, 1}}));
  ASSERT_EQ(a.StatusV, StatusAccepted);
  EXPECT_FALSE(engine->Add(a));
  EXPECT_EQ(a.StatusV, StatusAccepted);
  EXPECT_EQ(engine->NumProcessing(), 0);
}

TEST_F(TransitiveEngineTest, UnknownParentIsAFreshErrorAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  const TestBlock& a = Block(genesis, 1);
  TestBlock& orphan = New(ids::GenerateTestID(), 5);

  const Error first = engine->Add(orphan);
  const Error second = engine->Add(orphan);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.Message(), "unknown parent block");
  EXPECT_EQ(second.Message(), "unknown parent block");
  EXPECT_NE(first, second) << "each call makes its own error";
  EXPECT_EQ(engine->NumProcessing(), 1);
  EXPECT_FALSE(engine->blocks.contains(orphan.IDV));
  EXPECT_EQ(orphan.StatusV, StatusUnknown);
  EXPECT_EQ(engine->preference, a.IDV);
}

TEST_F(TransitiveEngineTest, ChildOfARejectedBlockEntersRejectedAndCanBePreferred) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  TestBlock& a = Block(genesis, 1);
  TestBlock& s = Block(genesis, 1);
  ASSERT_FALSE(Poll({{&a, 1}}));
  ASSERT_EQ(s.StatusV, StatusRejected);

  for (std::uint64_t height : {2, 3}) {
    const TestBlock& c = Block(blocks.back().IDV, height);
    EXPECT_EQ(c.StatusV, StatusRejected) << "height " << height;
    EXPECT_FALSE(engine->processing.Contains(c.IDV));
    EXPECT_EQ(engine->NumProcessing(), 0);
    EXPECT_EQ(engine->preference, c.IDV) << "height " << height;
  }
}

TEST_F(TransitiveEngineTest, AddPrefersEachNewHighestBlock) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  const TestBlock& a1 = Block(genesis, 1);
  EXPECT_EQ(engine->preference, a1.IDV) << "the last accepted block gives way to any";
  const TestBlock& b1 = Block(genesis, 1);
  EXPECT_EQ(engine->preference, a1.IDV) << "equal height";
  const TestBlock& b2 = Block(b1.IDV, 2);
  EXPECT_EQ(engine->preference, b2.IDV);
  const TestBlock& a2 = Block(a1.IDV, 2);
  EXPECT_EQ(engine->preference, b2.IDV) << "equal height";
  const TestBlock& a3 = Block(a2.IDV, 3);
  EXPECT_EQ(engine->preference, a3.IDV);
}

TEST_F(TransitiveEngineTest, VotesForUnknownIdentifiersAreIgnored) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  const TestBlock& a = Block(genesis, 1);
  Bag<ids::ID> bag = NewBag<ids::ID>();
  bag.AddCount(ids::GenerateTestID(), 5);
  ASSERT_FALSE(engine->RecordPoll(ctx, bag));
  EXPECT_EQ(a.StatusV, StatusProcessing);
  EXPECT_EQ(engine->votes.size(), 0u);
  EXPECT_TRUE(engine->confidence.empty());
  EXPECT_EQ(engine->preference, a.IDV);
}

TEST_F(TransitiveEngineTest, FailedAncestorAcceptEndsThePollAboveTheAcceptedOnes) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  TestBlock& a = Block(genesis, 1);
  TestBlock& b = Block(a.IDV, 2);
  b.AcceptV = boom;
  TestBlock& c = Block(b.IDV, 3);
  TestBlock& sibling = Block(genesis, 1);

  EXPECT_EQ(Poll({{&c, 1}}), boom);
  // Oldest first: a is accepted before b fails; c is never tried.
  EXPECT_EQ(a.StatusV, StatusAccepted);
  EXPECT_TRUE(engine->finalized.Contains(a.IDV));
  EXPECT_EQ(b.StatusV, StatusProcessing);
  EXPECT_EQ(c.StatusV, StatusProcessing);
  // An ancestor accepted on the way neither rejects its siblings nor moves the chain's head.
  EXPECT_EQ(sibling.StatusV, StatusProcessing);
  EXPECT_EQ(engine->NumProcessing(), 3);
  EXPECT_EQ(engine->lastAccepted, genesis);
  EXPECT_EQ(engine->preference, c.IDV);
}

TEST_F(TransitiveEngineTest, ConfidenceCountsConsecutivePollsOnly) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 2}));
  const TestBlock& a = Block(genesis, 1);
  ASSERT_FALSE(Poll({{&a, 1}}));
  EXPECT_EQ(Confidence(a), 1);
  ASSERT_FALSE(Poll({}));
  EXPECT_EQ(Confidence(a), 0);
  ASSERT_FALSE(Poll({{&a, 1}}));
  EXPECT_EQ(Confidence(a), 1);
  EXPECT_EQ(a.StatusV, StatusProcessing);
  ASSERT_FALSE(Poll({{&a, 1}}));
  EXPECT_EQ(a.StatusV, StatusAccepted);
}

TEST_F(TransitiveEngineTest, VoteForAChildOfTheLastAcceptedCountsForTheChildOnly) {
  ASSERT_NO_FATAL_FAILURE(Init({2, 2, 2, 1}));
  const TestBlock& a = Block(genesis, 1);
  const TestBlock& c = Block(a.IDV, 2);

  // While a is undecided, c's vote counts for it too.
  ASSERT_FALSE(Poll({{&c, 1}}));
  ASSERT_NE(Tally(a.IDV), nullptr);
  EXPECT_EQ(*Tally(a.IDV), 1);

  ASSERT_FALSE(Poll({{&a, 2}}));
  ASSERT_EQ(engine->lastAccepted, a.IDV);

  ASSERT_FALSE(Poll({{&c, 1}}));
  EXPECT_EQ(*Tally(c.IDV), 1);
  EXPECT_EQ(*Tally(a.IDV), 0);
  EXPECT_EQ(Tally(genesis), nullptr) << "nothing before the last accepted block is counted";
  EXPECT_EQ(Confidence(a), 0);
  EXPECT_EQ(c.StatusV, StatusProcessing);
}

TEST_F(TransitiveEngineTest, FailedRejectOfADescendantEndsThePollKeepingWhatWasDone) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 2}));
  const TestBlock& a = Block(genesis, 1);
  const TestBlock& s = Block(genesis, 1);
  const TestBlock& s1 = Block(s.IDV, 2);
  TestBlock& s2 = Block(s1.IDV, 3);
  s2.RejectV = boom;

  // Every block gets confidence 1; a is tallied first.
  ASSERT_FALSE(Poll({{&a, 1}, {&s2, 1}}));
  EXPECT_EQ(engine->NumProcessing(), 4);

  // a reaches Beta and is accepted; rejecting its sibling's branch stops at s2.
  EXPECT_EQ(Poll({{&a, 1}}), boom);
  EXPECT_EQ(a.StatusV, StatusAccepted);
  EXPECT_EQ(s.StatusV, StatusRejected);
  EXPECT_EQ(s1.StatusV, StatusRejected);
  EXPECT_EQ(s2.StatusV, StatusProcessing);
  EXPECT_TRUE(engine->processing.Contains(s2.IDV));
  EXPECT_EQ(engine->NumProcessing(), 1);
  EXPECT_EQ(engine->lastAccepted, a.IDV);
  EXPECT_EQ(engine->preference, a.IDV);
  // The blocks after a in the tally were not visited: they keep their confidence.
  EXPECT_EQ(Confidence(a), 2);
  EXPECT_EQ(Confidence(s), 1);
  EXPECT_EQ(Confidence(s1), 1);
  EXPECT_EQ(Confidence(s2), 1);
}

TEST_F(TransitiveEngineTest, EmptyPollResetsEveryConfidenceAndChangesNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 3}));
  const TestBlock& a = Block(genesis, 1);
  const TestBlock& b = Block(a.IDV, 2);
  const TestBlock& s = Block(genesis, 1);
  ASSERT_FALSE(Poll({{&b, 1}, {&s, 1}}));
  ASSERT_FALSE(Poll({{&b, 1}, {&s, 1}}));
  ASSERT_EQ(Confidence(a), 2);
  const ids::ID preference = engine->preference;

  ASSERT_FALSE(Poll({}));
  for (const TestBlock* blk : {&a, &b, &s}) {
    EXPECT_EQ(Confidence(*blk), 0);
    EXPECT_EQ(blk->StatusV, StatusProcessing);
  }
  EXPECT_EQ(engine->NumProcessing(), 3);
  EXPECT_EQ(engine->preference, preference);
  EXPECT_EQ(engine->lastAccepted, genesis);
}

TEST_F(TransitiveEngineTest, AcceptingAnUnknownBlockIsAFreshError) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  const ids::ID unknown = ids::GenerateTestID();
  const Error first = AcceptBlock(unknown);
  const Error second = AcceptBlock(unknown);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Message(), "block not found");
  EXPECT_EQ(second.Message(), "block not found");
  EXPECT_NE(first, second);
  EXPECT_EQ(engine->lastAccepted, genesis);
  EXPECT_EQ(engine->finalized.Len(), 1);
}

TEST_F(TransitiveEngineTest, ASecondInitializeKeepsTheFirstGenesisUsable) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  const TestBlock& a = Block(genesis, 1);
  ASSERT_FALSE(engine->Initialize(ctx, {1, 1, 1, 1}, ids::GenerateTestID(), 0, t0));

  // a's vote now climbs to the first genesis, which the engine still owns.
  ASSERT_FALSE(Poll({{&a, 1}}));
  EXPECT_EQ(a.StatusV, StatusAccepted);
  EXPECT_EQ(engine->blocks.at(genesis)->IDV, genesis);
  EXPECT_EQ(engine->blocks.at(genesis)->StatusV, StatusAccepted);
}

}  // namespace
}  // namespace lcc::chain
