// Transitive voting on the transitive engine: every requirement is fatal, so the first one
// that fails stops the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <tuple>

#include "engine/chain/driver/chain_tests.h"
#include "engine/chain/models/transitive_engine.h"
#include "engine/chain/status.h"
#include "testing/matchers.h"

namespace lcc::chain {

namespace {

const context::Context ctx = context::Background();

// Matched by identity; a different error with the same message does not match.
const Error errTest = errors::New("non-nil test error");

constexpr int kGenesis = -1;

// A block to make: its height, the index of its parent among the blocks made before it (or
// kGenesis) and the error its Reject is to report.
struct BlockPlan {
  std::uint64_t height;
  int parent;
  Error rejectErr = {};
};

// One test's engine and blocks, made by the set-up every test starts with.
struct Voting {
  std::unique_ptr<TransitiveEngine> engine = NewTransitiveEngine();
  ids::ID genesis;
  block::Time t0;
  std::deque<TestBlock> b;  // the engine points into it, so it never moves

  void SetUp(const TransitiveParams& params, std::initializer_list<BlockPlan> plans) {
    genesis = ids::GenerateTestID();
    t0 = std::chrono::system_clock::now();
    ASSERT_FALSE(engine->Initialize(ctx, params, genesis, 0, t0));
    for (const BlockPlan& plan : plans) {
      TestBlock& blk = b.emplace_back();
      blk.IDV = ids::GenerateTestID();
      blk.HeightV = plan.height;
      blk.ParentV = plan.parent == kGenesis ? genesis : b[plan.parent].IDV;
      blk.TimestampV = t0 + std::chrono::seconds(plan.height);
      blk.RejectV = plan.rejectErr;
    }
    for (TestBlock& blk : b) ASSERT_FALSE(engine->Add(blk));
  }

  // A bag into which each block's identifier was added once.
  Bag<ids::ID> BagOf(std::initializer_list<int> indices) const {
    Bag<ids::ID> bag = NewBag<ids::ID>();
    for (int i : indices) bag.Add(b[i].IDV);
    return bag;
  }
};

}  // namespace

void TestRecordPollTransitiveVotingTest() {
  Voting t;
  ASSERT_NO_FATAL_FAILURE(t.SetUp({3, 3, 3, 1}, {{1, kGenesis}, {2, 0}, {3, 1}, {2, 0}, {3, 3}}));
  auto [b0, b1, b2, b3, b4] = std::tie(t.b[0], t.b[1], t.b[2], t.b[3], t.b[4]);

  // b0 has a vote of its own and one through each of b2 and b4: accepted at once.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, t.BagOf({0, 2, 4})));
  ASSERT_EQ(b0.StatusV, StatusAccepted);
  ASSERT_EQ(t.engine->NumProcessing(), 4);
  // b1 to b4 tie on one vote; b2 was counted first.
  ASSERT_EQ(t.engine->preference, b2.IDV);

  // b2 and, through it, b1 are accepted; b1 rejects its sibling b3 and b3's child b4.
  Bag<ids::ID> bag = NewBag<ids::ID>();
  bag.AddCount(b2.IDV, 3);
  ASSERT_FALSE(t.engine->RecordPoll(ctx, bag));
  ASSERT_EQ(b0.StatusV, StatusAccepted);
  ASSERT_EQ(b1.StatusV, StatusAccepted);
  ASSERT_EQ(b2.StatusV, StatusAccepted);
  ASSERT_EQ(b3.StatusV, StatusRejected);
  ASSERT_EQ(b4.StatusV, StatusRejected);
  ASSERT_EQ(t.engine->NumProcessing(), 0);
}

void TestRecordPollTransitivelyResetConfidenceTest() {
  Voting t;
  ASSERT_NO_FATAL_FAILURE(t.SetUp({1, 1, 1, 2}, {{1, kGenesis}, {1, kGenesis}, {2, 1}, {2, 1}}));
  auto [b0, b1, b2, b3] = std::tie(t.b[0], t.b[1], t.b[2], t.b[3]);

  // b2 and, through it, b1 reach confidence 1; they tie, and b2 was counted first.
  const Bag<ids::ID> p = t.BagOf({2});
  ASSERT_FALSE(t.engine->RecordPoll(ctx, p));
  ASSERT_EQ(t.engine->NumProcessing(), 4);
  ASSERT_EQ(t.engine->preference, b2.IDV);

  // Without votes both fall back to 0; the preference stays.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, NewBag<ids::ID>()));
  ASSERT_EQ(t.engine->NumProcessing(), 4);
  ASSERT_EQ(t.engine->preference, b2.IDV);

  // Confidence 1 again, not 2: nothing is accepted.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, p));
  ASSERT_EQ(t.engine->NumProcessing(), 4);

  // b1 reaches 2 through b3 and is accepted, rejecting b0; b2 falls back to 0.
  const Bag<ids::ID> q = t.BagOf({3});
  ASSERT_FALSE(t.engine->RecordPoll(ctx, q));
  ASSERT_EQ(t.engine->NumProcessing(), 2);
  ASSERT_EQ(t.engine->preference, b3.IDV);

  // b3 reaches 2 (b1, now last accepted, gets nothing) and is accepted, rejecting b2.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, q));
  ASSERT_EQ(t.engine->NumProcessing(), 0);
  ASSERT_EQ(t.engine->preference, b3.IDV);
  ASSERT_EQ(b0.StatusV, StatusRejected);
  ASSERT_EQ(b1.StatusV, StatusAccepted);
  ASSERT_EQ(b2.StatusV, StatusRejected);
  ASSERT_EQ(b3.StatusV, StatusAccepted);
}

void TestErrorOnTransitiveRejectionTest() {
  Voting t;
  ASSERT_NO_FATAL_FAILURE(t.SetUp({1, 1, 1, 1}, {{1, kGenesis}, {1, kGenesis}, {2, 1, errTest}}));

  // Accepting b0 rejects b1, then b1's child b2, whose Reject fails.
  ASSERT_THAT(t.engine->RecordPoll(ctx, t.BagOf({0})), testkit::ErrorIs(errTest));
}

void TestParentChildRejectionPropagation() {
  Voting t;
  ASSERT_NO_FATAL_FAILURE(t.SetUp({1, 1, 1, 1}, {{1, kGenesis}, {1, kGenesis}, {2, 1}, {3, 2}}));
  auto [b0, b1, b2, b3] = std::tie(t.b[0], t.b[1], t.b[2], t.b[3]);
  ASSERT_EQ(t.engine->NumProcessing(), 4);

  // Accepting b0 rejects its sibling b1 and, depth first, b2 and b3.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, t.BagOf({0})));
  ASSERT_EQ(t.engine->NumProcessing(), 0);
  ASSERT_EQ(b0.StatusV, StatusAccepted);
  ASSERT_EQ(b1.StatusV, StatusRejected);
  ASSERT_EQ(b2.StatusV, StatusRejected);
  ASSERT_EQ(b3.StatusV, StatusRejected);
}

void TestConfidenceResetScenarios() {
  Voting t;
  ASSERT_NO_FATAL_FAILURE(t.SetUp({2, 2, 2, 3}, {{1, kGenesis}, {1, kGenesis}}));
  auto [b0, b1] = std::tie(t.b[0], t.b[1]);

  // Two successful polls: one short of Beta.
  Bag<ids::ID> a = NewBag<ids::ID>();
  a.AddCount(b0.IDV, 2);
  ASSERT_FALSE(t.engine->RecordPoll(ctx, a));
  ASSERT_FALSE(t.engine->RecordPoll(ctx, a));
  ASSERT_EQ(t.engine->NumProcessing(), 2);

  // One vote for b1 is below AlphaConfidence, and b0 without votes falls back to 0.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, t.BagOf({1})));
  ASSERT_EQ(t.engine->NumProcessing(), 2);

  // The third of these polls accepts b0, rejecting b1.
  ASSERT_FALSE(t.engine->RecordPoll(ctx, a));
  ASSERT_FALSE(t.engine->RecordPoll(ctx, a));
  ASSERT_FALSE(t.engine->RecordPoll(ctx, a));
  ASSERT_EQ(t.engine->NumProcessing(), 0);
  ASSERT_EQ(b0.StatusV, StatusAccepted);
  ASSERT_EQ(b1.StatusV, StatusRejected);
}

}  // namespace lcc::chain
