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
  FailableBlock& Added(const ids::ID& parent, std::uint64_t height) {
    FailableBlock& b = blocks.emplace_back();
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
  std::deque<FailableBlock> blocks;  // the engine points into it
};

// A vote for an accepted block climbs to the root (it passes no lastAccepted on the way) and
// every accepted block it reaches goes through acceptance again: lastAccepted and the
// preference move back below the highest accepted block.
TEST_F(Pinned, AVoteForAnAcceptedBlockMovesLastAcceptedBack) {
  FailableBlock& a = Added(BlockID(0), 1);
  FailableBlock& b = Added(a.IDV, 2);
  FailableBlock& c = Added(b.IDV, 3);
  ASSERT_FALSE(Poll({&c.IDV}));
  ASSERT_EQ(c.StatusV, StatusAccepted);
  ASSERT_FALSE(Poll({&a.IDV}));
  EXPECT_TRUE(engine.lastAccepted == a.IDV || engine.lastAccepted == BlockID(0))
      << "back at a or the genesis, below c";
  EXPECT_EQ(engine.preference, engine.lastAccepted);
  EXPECT_EQ(c.StatusV, StatusAccepted);
}

}  // namespace
}  // namespace lcc::chain::explore
