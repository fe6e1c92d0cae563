// Intended behaviours that break what one would naively expect of a consensus model, each
// pinned where no hand-written test of the model already pins it (README.md lists them all).
// The explorer's invariants admit them; these tests keep them from being "fixed" unnoticed.

#include <gtest/gtest.h>

#include <deque>

#include "engine/chain/explore/history.h"
#include "engine/chain/models/transitive_engine.h"
#include "engine/chain/status.h"

namespace lcc::chain::explore {
namespace {

class Pinned : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(engine.Initialize(ctx, TransitiveParams{1, 1, 1, 1}, BlockID(0), 0, {}));
  }
  TestBlock& Added(const ids::ID& parent, std::uint64_t height) {
    TestBlock& b = blocks.emplace_back();
    b.IDV = BlockID(static_cast<int>(blocks.size()));
    b.ParentV = parent;
    b.HeightV = height;
    EXPECT_FALSE(engine.Add(b));
    return b;
  }
  Error Poll(std::initializer_list<const ids::ID*> votes) {
    Bag<ids::ID> bag = NewBag<ids::ID>();
    for (const ids::ID* id : votes) bag.Add(*id);
    return engine.RecordPoll(ctx, bag);
  }

  const context::Context ctx = context::Background();
  TransitiveEngine engine;
  std::deque<TestBlock> blocks;  // the engine points into it
};

// A vote for an accepted block climbs to the root (it passes no lastAccepted on the way) and
// every accepted block it reaches goes through acceptance again: lastAccepted and the
// preference move back below the highest accepted block.
TEST_F(Pinned, AVoteForAnAcceptedBlockMovesLastAcceptedBack) {
  TestBlock& a = Added(BlockID(0), 1);
  TestBlock& b = Added(a.IDV, 2);
  TestBlock& c = Added(b.IDV, 3);
  ASSERT_FALSE(Poll({&c.IDV}));
  ASSERT_EQ(c.StatusV, StatusAccepted);
  ASSERT_FALSE(Poll({&a.IDV}));
  EXPECT_TRUE(engine.lastAccepted == a.IDV || engine.lastAccepted == BlockID(0))
      << "back at a or the genesis, below c";
  EXPECT_EQ(engine.preference, engine.lastAccepted);
  EXPECT_EQ(c.StatusV, StatusAccepted);
}

// Acceptance does not look at a block's status: a sibling rejected earlier in the same poll
// that reaches Beta is accepted too, and two siblings end accepted.
TEST_F(Pinned, ARejectedSiblingThatReachesBetaIsAcceptedBesideTheOther) {
  TestBlock& a = Added(BlockID(0), 1);
  TestBlock& b = Added(BlockID(0), 1);
  ASSERT_FALSE(Poll({&a.IDV, &b.IDV}));
  EXPECT_EQ(a.StatusV, StatusAccepted);
  EXPECT_EQ(b.StatusV, StatusAccepted);
  EXPECT_EQ(engine.NumProcessing(), 0);
}

}  // namespace
}  // namespace lcc::chain::explore
