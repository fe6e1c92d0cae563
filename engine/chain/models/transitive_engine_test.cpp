/*
 * Checks the ordered bag and the set on their own, then drives the engine through small block
 * trees and reads its public fields directly. The fixture owns the blocks and hands the engine
 * references to them; Init has to run before Block, which needs a parent the engine knows. With
 * AlphaConfidence and Beta both 1, one vote in one Poll is enough to accept a block. An Error
 * tests true when it holds a failure, so EXPECT_FALSE around a call means that the call succeeded.
 */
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

// Copies the entries in walking order into pairs with a non-const key, so that one comparison
// covers keys, counts and order.
template <typename K, typename V>
std::vector<std::pair<K, V>> Entries(const InsertionOrderedMap<K, V>& m) {
  return {m.begin(), m.end()};
}

TEST(TransitiveCollections, BagWalksInInsertionOrderAndAddsAnyCount) {
  Bag<int> bag = NewBag<int>();
  // The second Add of 3 raises its count to 2 without moving it from first place, and adding 0 to
  // the new element 7 still creates an entry.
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
  // One more than the largest value wraps round to the smallest.
  big.Add(0);
  EXPECT_EQ(*big.List().find(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(big.List().find(1), nullptr);
}

TEST(TransitiveCollections, SetRemovesOnlyWhatItHolds) {
  Set<int> set = NewSet<int>();
  set.Add(1);
  set.Add(1);
  set.Add(2);
  // 5 was never added, so the length stays 2: the elements 1, held once although added twice, and
  // 2.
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
  // A failed ASSERT returns only from this helper, which is why the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void Init(const TransitiveParams& params) {
    ASSERT_FALSE(engine->Initialize(ctx, params, genesis, 0, t0));
  }

  // Makes a block and adds it, which must succeed.
  FailableBlock& Block(const ids::ID& parent, std::uint64_t height) {
    FailableBlock& b = New(parent, height);
    // EXPECT, because ASSERT needs a function that returns void and this one returns the block.
    EXPECT_FALSE(engine->Add(b));
    return b;
  }
  // Makes a block without adding it, so its status stays StatusUnknown and a test can still change
  // its fields, the identifier included, before Add.
  FailableBlock& New(const ids::ID& parent, std::uint64_t height) {
    FailableBlock& b = blocks.emplace_back();
    b.IDV = ids::GenerateTestID();
    b.ParentV = parent;
    b.HeightV = height;
    b.TimestampV = t0 + std::chrono::seconds(height);
    return b;
  }

  // Votes enter the bag in the order listed, which is also the order in which the engine first
  // tallies them.
  Error Poll(std::initializer_list<std::pair<const FailableBlock*, std::int64_t>> votes) {
    Bag<ids::ID> bag = NewBag<ids::ID>();
    for (const auto& [b, n] : votes) bag.AddCount(b->IDV, n);
    return engine->RecordPoll(ctx, bag);
  }

  // Goes through the fixture because friendship is not inherited: the class that TEST_F derives
  // for each test cannot call the private method itself.
  Error AcceptBlock(const ids::ID& id) { return engine->acceptBlock(ctx, id); }

  std::unique_ptr<TransitiveEngine> engine = NewTransitiveEngine();
  ids::ID genesis = ids::GenerateTestID();
  block::Time t0 = std::chrono::system_clock::now();
  std::deque<FailableBlock> blocks;  // the engine points into it, so it never moves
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

  // Four different values, so that thresholds stored in each other's place would show.
  ASSERT_NO_FATAL_FAILURE(Init({5, 4, 3, 2}));
  EXPECT_EQ(engine->params.K, 5);
  EXPECT_EQ(engine->params.AlphaPreference, 4);
  EXPECT_EQ(engine->params.AlphaConfidence, 3);
  EXPECT_EQ(engine->params.Beta, 2);
  ASSERT_EQ(engine->blocks.size(), 1u);
  const FailableBlock& g = *engine->blocks.at(genesis);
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
  FailableBlock& a = Block(genesis, 1);

  // Another block under a known identifier is not stored, even with an unknown parent.
  FailableBlock other;
  other.IDV = a.IDV;
  other.ParentV = ids::GenerateTestID();
  // Higher than a's 1, so this block would have taken the preference had it been stored.
  other.HeightV = 9;
  EXPECT_FALSE(engine->Add(other));
  // Compares addresses: the map must still point to the first block, not to its namesake.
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
  const FailableBlock& a = Block(genesis, 1);
  // Height 5 would win the preference from a, so the last check also shows that the failure comes
  // before any preference update.
  FailableBlock& orphan = New(ids::GenerateTestID(), 5);

  const Error first = engine->Add(orphan);
  const Error second = engine->Add(orphan);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.Message(), "unknown parent block");
  EXPECT_EQ(second.Message(), "unknown parent block");
  // The messages are equal, so this inequality can only come from the identity of the two errors.
  EXPECT_NE(first, second) << "each call makes its own error";
  EXPECT_EQ(engine->NumProcessing(), 1);
  EXPECT_FALSE(engine->blocks.contains(orphan.IDV));
  EXPECT_EQ(orphan.StatusV, StatusUnknown);
  EXPECT_EQ(engine->preference, a.IDV);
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
  // Only the genesis is finalized: the look-up fails before any state changes.
  EXPECT_EQ(engine->finalized.Len(), 1);
}

TEST_F(TransitiveEngineTest, RejectionSkipsADecidedDescendantWithEverythingBelowIt) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  FailableBlock& a = Block(genesis, 1);
  // The genesis names the empty identifier as its parent, so a block known under that
  // identifier has the accepted genesis, and all that grows from it, below it.
  FailableBlock& empty = New(genesis, 1);
  // Set before Add, which files the block under the identifier it has at that moment.
  empty.IDV = ids::Empty;
  ASSERT_FALSE(engine->Add(empty));
  // A child its maker decided itself is left as it is, and so is its processing child.
  FailableBlock& s = Block(genesis, 1);
  FailableBlock& decided = Block(s.IDV, 2);
  FailableBlock& below = Block(decided.IDV, 3);
  // Written behind the engine's back, so the processing set goes on listing this block although
  // its status is accepted.
  decided.StatusV = StatusAccepted;

  // Accepting a rejects its siblings at height 1, empty and s. Below empty the walk meets the
  // genesis and below s it meets decided; both are already accepted, so it turns back at each and
  // never reaches below.
  ASSERT_FALSE(Poll({{&a, 1}}));
  EXPECT_EQ(a.StatusV, StatusAccepted);
  EXPECT_EQ(empty.StatusV, StatusRejected);
  EXPECT_EQ(s.StatusV, StatusRejected);
  EXPECT_EQ(engine->blocks.at(genesis)->StatusV, StatusAccepted);
  EXPECT_EQ(decided.StatusV, StatusAccepted);
  EXPECT_EQ(below.StatusV, StatusProcessing);
  EXPECT_TRUE(engine->processing.Contains(decided.IDV));
  EXPECT_TRUE(engine->processing.Contains(below.IDV));
  // Five blocks entered processing; a, empty and s have left it, and decided and below remain.
  EXPECT_EQ(engine->NumProcessing(), 2);
}

// The consensus tests make blocks field by field and count on the fields they leave alone.
TEST(FailableBlockTest, ABlockMadeWithNoFieldsSetIsTheZeroBlock) {
  FailableBlock b;
  EXPECT_EQ(b.ID(), ids::Empty);
  EXPECT_EQ(b.Height(), 0u);
  EXPECT_EQ(b.Parent(), ids::Empty);
  EXPECT_EQ(b.ParentID(), ids::Empty);
  EXPECT_EQ(b.Timestamp(), block::Time{});
  EXPECT_EQ(b.Status(), StatusUnknown);
  EXPECT_TRUE(b.Bytes().empty());
  // An error field left unset means success, here and in the two decisions that follow.
  EXPECT_FALSE(b.Verify(ctx));
  EXPECT_FALSE(b.Accept(ctx));
  EXPECT_EQ(b.Status(), StatusAccepted);
  // The block does not look at its current status, so a rejection after an acceptance succeeds and
  // overwrites it.
  EXPECT_FALSE(b.Reject(ctx));
  EXPECT_EQ(b.Status(), StatusRejected);
}

TEST_F(TransitiveEngineTest, ASecondInitializeKeepsTheFirstGenesisUsable) {
  ASSERT_NO_FATAL_FAILURE(Init({1, 1, 1, 1}));
  const FailableBlock& a = Block(genesis, 1);
  // A new identifier, so the first genesis keeps its entry in the map while lastAccepted moves to
  // the second.
  ASSERT_FALSE(engine->Initialize(ctx, {1, 1, 1, 1}, ids::GenerateTestID(), 0, t0));

  // a's vote now climbs to the first genesis, which the engine still owns.
  ASSERT_FALSE(Poll({{&a, 1}}));
  EXPECT_EQ(a.StatusV, StatusAccepted);
  // Reads through the pointer stored by the first Initialize, which holds only if making the
  // second genesis did not move the first.
  EXPECT_EQ(engine->blocks.at(genesis)->IDV, genesis);
  EXPECT_EQ(engine->blocks.at(genesis)->StatusV, StatusAccepted);
}

}  // namespace
}  // namespace lcc::chain
