/*
 * Drives the model through polls and checks three views of each outcome: the status inside the
 * test blocks, the processing map, and the values gathered from a registry. The fixture gives
 * every test a new model, registry and block store, since a registry refuses the same metric names
 * twice. Further tests build their models by hand to reach a refused registration and a model that
 * was never initialised. The last ones check the metric lookup and the error block that the
 * fixture relies on.
 */
#include "engine/chain/models/consensus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/models/error_block.h"
#include "engine/chain/models/test_block.h"
#include "testing/matchers.h"

namespace lcc::chain {
namespace {

using chaintest::BuildChild;
using chaintest::Genesis;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testkit::ErrorIs;

const context::Context ctx = context::Background();
const Error errDecision = errors::New("decision failed");

// One gathered reading of the three metrics, compared as a whole, so that a test also notices a
// metric that should have stayed still.
struct Counts {
  double processing;
  double accepted;
  double rejected;
  friend bool operator==(const Counts&, const Counts&) = default;
  // Lets a failed comparison print the three values by name instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "{processing " << c.processing << ", accepted " << c.accepted << ", rejected "
              << c.rejected << "}";
  }
};

// A model initialised with Genesis and a registry of its own; its blocks are error blocks
// (which succeed until told otherwise) owned by the fixture.
class ConsensusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An Error tests true when it holds one, hence ASSERT_FALSE for success. A fatal failure here
    // keeps the test body from running.
    ASSERT_FALSE(cs->InitializeWithContext(ConsensusContext{ctx, registry}, params, Genesis().ID(),
                                           Genesis().Height(), Genesis().Timestamp()));
  }

  // Builds and stores the block without adding it to a model, so a test can hand it to a model
  // other than cs.
  ErrorBlock& ChildOf(const chaintest::TestBlock& parent) {
    return *blocks.emplace_back(std::make_unique<ErrorBlock>(BuildChild(parent)));
  }
  // BuildChild works on the plain test block, so the wrapper is opened first.
  ErrorBlock& ChildOf(const ErrorBlock& parent) { return ChildOf(*parent.TestBlock); }

  // Children of Genesis, added.
  ErrorBlock& Added(const chaintest::TestBlock& parent) { return Add(ChildOf(parent)); }
  ErrorBlock& Added(const ErrorBlock& parent) { return Add(ChildOf(parent)); }
  ErrorBlock& Add(ErrorBlock& blk) {
    // A non-fatal check is used because gtest's ASSERT macros work only in functions returning
    // void, and this one returns the block.
    const Error err = cs->Add(ctx, blk);
    EXPECT_FALSE(err) << err;
    return blk;
  }

  // The values gathered from the registry.
  Counts Gathered() const {
    const auto families = registry.Gather();
    const auto value = [&](const char* name, bool gauge) {
      const metrics::Metric* m = findMetric(families, name);
      EXPECT_NE(m, nullptr) << name;
      // EXPECT_NE does not stop the lambda, so null is handled here as well. The -1 matches no
      // count the tests expect, so a missing metric also fails the comparison.
      return m == nullptr ? -1 : gauge ? m->GaugeValue() : m->CounterValue();
    };
    return {value("blks_processing", true), value("blks_accepted_count", false),
            value("blks_rejected_count", false)};
  }

  bool Processing(const block::Block& blk) const { return cs->processing.contains(blk.ID()); }

  // Read from the wrapped block, because the wrapper's own Status() stays at StatusProcessing
  // whatever was decided.
  static choices::Status Decided(const ErrorBlock& blk) { return blk.TestBlock->Decidable.Status; }

  static bag::Bag<ids::ID> Votes(std::initializer_list<std::pair<ids::ID, std::int64_t>> counts) {
    bag::Bag<ids::ID> votes;
    for (const auto& [id, count] : counts) votes.AddCount(id, count);
    return votes;
  }

  metrics::Registry registry;
  const std::unique_ptr<Consensus> cs = NewConsensus();
  const Parameters params = DefaultParameters();
  // Held through pointers so that growth of the vector moves no block: the model keeps raw
  // addresses and the tests keep references.
  std::vector<std::unique_ptr<ErrorBlock>> blocks;
};

TEST_F(ConsensusTest, InitializeStoresItsArgumentsAndRegistersTheThreeMetrics) {
  EXPECT_EQ(cs->lastAccepted, Genesis().ID());
  EXPECT_EQ(cs->params.K, 1);
  EXPECT_EQ(cs->params.AlphaPreference, 1);
  EXPECT_EQ(cs->params.AlphaConfidence, 1);
  EXPECT_EQ(cs->params.Beta, 1);
  EXPECT_EQ(cs->params.ConcurrentRepolls, 1);
  EXPECT_EQ(cs->params.OptimalProcessing, 1);
  EXPECT_EQ(cs->params.MaxOutstandingItems, 1);
  EXPECT_EQ(cs->params.MaxItemProcessingTime, std::chrono::seconds(1));
  EXPECT_THAT(cs->blocks, IsEmpty());
  EXPECT_THAT(cs->processing, IsEmpty());
  // The families come out sorted by name, although blks_processing is registered first.
  EXPECT_EQ(metrics::ExpositionText(registry.Gather()),
            "# HELP blks_accepted_count Total number of accepted blocks\n"
            "# TYPE blks_accepted_count counter\n"
            "blks_accepted_count 0\n"
            "# HELP blks_processing Number of blocks currently processing\n"
            "# TYPE blks_processing gauge\n"
            "blks_processing 0\n"
            "# HELP blks_rejected_count Total number of rejected blocks\n"
            "# TYPE blks_rejected_count counter\n"
            "blks_rejected_count 0\n");

  // Registrations are never withdrawn: the same registry refuses a second model at once.
  const auto second = NewConsensus();
  EXPECT_THAT(second->initMetrics(registry), ErrorIs(metrics::ErrAlreadyRegistered));
}

TEST_F(ConsensusTest, AddRefusesTheLastAcceptedBlockAndUnknownParents) {
  FailableBlock sameIDAsGenesis;  // its parent is never looked at
  sameIDAsGenesis.IDV = Genesis().ID();
  sameIDAsGenesis.ParentV = Genesis().ID();
  // The orphan's parent is itself a child of Genesis, but it was only built and never given to the
  // model, so the lookup for it fails.
  const auto neverAdded = BuildChild(Genesis());
  const auto orphan = BuildChild(*neverAdded);
  FailableBlock emptyParent;
  emptyParent.IDV = ids::GenerateTestID();

  // The first two are refused for their own identifier, the last two for their parent. All must
  // leave the maps and metrics untouched.
  for (block::Block* blk : std::initializer_list<block::Block*>{&Genesis(), &sameIDAsGenesis,
                                                                orphan.get(), &emptyParent}) {
    EXPECT_THAT(cs->Add(ctx, *blk), ErrorIs(errUnknownParentBlock)) << blk->ID();
  }
  EXPECT_THAT(cs->blocks, IsEmpty());
  EXPECT_THAT(cs->processing, IsEmpty());
  EXPECT_EQ(Gathered(), (Counts{0, 0, 0}));
}

TEST_F(ConsensusTest, AddTakesChildrenOfLastAcceptedOfGenesisAndOfAnyAddedBlock) {
  // A model whose last accepted block is not Genesis still takes Genesis's children.
  const auto other = NewConsensus();
  metrics::Registry otherRegistry;
  // A root other than Genesis separates the two rules: childOfRoot passes as a child of the last
  // accepted block, the next one only as a child of Genesis.
  const ids::ID root = ids::GenerateTestID();
  ASSERT_FALSE(other->InitializeWithContext(ConsensusContext{ctx, otherRegistry}, params, root, 7,
                                            block::Time{}));
  FailableBlock childOfRoot;
  childOfRoot.IDV = ids::GenerateTestID();
  childOfRoot.ParentV = root;
  EXPECT_FALSE(other->Add(ctx, childOfRoot));
  // Uses ChildOf rather than Added, which would put the block into the fixture's model.
  EXPECT_FALSE(other->Add(ctx, ChildOf(Genesis())));
  EXPECT_EQ(other->processing.size(), 2u);

  // Decided parents are not consulted.
  ErrorBlock& accepted = Added(Genesis());
  ErrorBlock& rejected = Added(Genesis());
  ASSERT_FALSE(cs->RecordPoll(ctx, Votes({{accepted.ID(), 1}})));
  ASSERT_EQ(Decided(rejected), choices::Rejected);
  ErrorBlock& a = Added(accepted);
  // Passes because blocks keeps rejected entries too, and Add asks only whether the parent is in
  // there.
  ErrorBlock& r = Added(rejected);
  EXPECT_TRUE(Processing(a));
  EXPECT_TRUE(Processing(r));
  // Two adds raise processing to 2, the poll takes it to 0 with one accepted and one rejected, and
  // the last two adds bring it back to 2.
  EXPECT_EQ(Gathered(), (Counts{2, 1, 1}));
}

TEST_F(ConsensusTest, PollsWithoutAKnownTopChoiceChangeNothing) {
  ErrorBlock& a = Added(Genesis());
  ErrorBlock& b = Added(Genesis());
  // Even a block that is known under the empty identifier is never a top choice.
  FailableBlock empty;
  empty.ParentV = Genesis().ID();
  empty.StatusV = StatusProcessing;
  // Known to the model from here on, so the last case below is stopped by the test for the empty
  // identifier and not by a failed lookup.
  ASSERT_FALSE(cs->Add(ctx, empty));
  // In the last two cases a also has votes, which shows that an unusable top choice ends the poll
  // and the runner-up does not take its place.
  const struct {
    const char* what;
    bag::Bag<ids::ID> votes;
  } cases[] = {
      {"empty", {}},
      {"unknown identifier", Votes({{ids::GenerateTestID(), 5}})},
      {"the genesis identifier", Votes({{Genesis().ID(), 5}, {a.ID(), 1}})},
      {"the empty identifier has the most votes", Votes({{ids::Empty, 3}, {a.ID(), 2}})},
  };
  // All cases share one model, so a change made by one poll would also show in the cases after it.
  for (const auto& c : cases) {
    EXPECT_FALSE(cs->RecordPoll(ctx, c.votes)) << c.what;
    EXPECT_EQ(cs->processing.size(), 3u) << c.what;
    EXPECT_EQ(Decided(a), choices::Processing) << c.what;
    EXPECT_EQ(Decided(b), choices::Processing) << c.what;
    EXPECT_EQ(empty.Status(), StatusProcessing) << c.what;
    // The three processing blocks are a, b and the one with the empty identifier.
    EXPECT_EQ(Gathered(), (Counts{3, 0, 0})) << c.what;
  }
}

TEST_F(ConsensusTest, TheMostVotedSiblingWinsAndATieDecidesExactlyOne) {
  for (int round = 0; round < 8; ++round) {
    ErrorBlock& first = Added(Genesis());
    ErrorBlock& second = Added(Genesis());
    // Alternate which block gets more votes so that the bag's order cannot decide it.
    ErrorBlock& more = round % 2 == 0 ? first : second;
    ErrorBlock& fewer = round % 2 == 0 ? second : first;
    // With 3 votes against 2, the larger count must win whichever of the two the bag lists first.
    ASSERT_FALSE(cs->RecordPoll(ctx, Votes({{fewer.ID(), 2}, {more.ID(), 3}})));
    EXPECT_EQ(Decided(more), choices::Accepted) << round;
    EXPECT_EQ(Decided(fewer), choices::Rejected) << round;
  }

  ErrorBlock& x = Added(Genesis());
  ErrorBlock& y = Added(Genesis());
  ASSERT_FALSE(cs->RecordPoll(ctx, Votes({{x.ID(), 2}, {y.ID(), 2}})));
  // The bag's order is unspecified, so the test fixes only that one is accepted and the other
  // rejected, not which.
  EXPECT_THAT((std::vector{Decided(x), Decided(y)}),
              ::testing::UnorderedElementsAre(choices::Accepted, choices::Rejected));
  // Nine pairs were added, eight in the loop and one for the tie, and each pair was decided by its
  // own poll.
  EXPECT_THAT(cs->processing, IsEmpty());
}

TEST(ConsensusMetrics, ARefusedRegistrationStopsThereAndTheRecordStillCounts) {
  // Registration runs processing, accepted, rejected and stops at the held name. With
  // blks_accepted_count held, blks_processing is already in, the second is refused and
  // blks_rejected_count is never tried, which leaves two names.
  const struct {
    const char* held;
    std::vector<std::string> registeredAfter;  // the names the gather holds afterwards
  } cases[] = {
      {"blks_processing", {"blks_processing"}},
      {"blks_accepted_count", {"blks_accepted_count", "blks_processing"}},
      {"blks_rejected_count", {"blks_accepted_count", "blks_processing", "blks_rejected_count"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    metrics::Registry registry;
    // A gauge with an empty help text stands in for all three names, so the two counters are
    // refused although the holder is of another kind.
    const metrics::Gauge held({c.held, ""});
    ASSERT_FALSE(registry.Register(held));
    const auto cs = NewConsensus();
    EXPECT_THAT(cs->InitializeWithContext(ConsensusContext{ctx, registry}, DefaultParameters(),
                                          Genesis().ID(), 0, block::Time{}),
                ErrorIs(metrics::ErrAlreadyRegistered));
    EXPECT_EQ(cs->lastAccepted, Genesis().ID()) << "stored before registering";

    std::vector<std::string> names;
    for (const auto& family : registry.Gather()) names.push_back(family.name);
    EXPECT_EQ(names, c.registeredAfter);

    // Fatal, because the lines below read through the optional.
    ASSERT_TRUE(cs->metrics.has_value()) << "the record is attached all the same";
    auto blk = BuildChild(Genesis());
    ASSERT_FALSE(cs->Add(ctx, *blk));
    EXPECT_EQ(cs->metrics->numProcessing.Value(), 1);
    // The gathered families are a temporary, so the value must be read within this same statement.
    // In the first case both gauges share a name, yet the model's stands at 1 and the held one at
    // 0.
    EXPECT_EQ(findMetric(registry.Gather(), c.held)->GaugeValue(), 0)
        << "the registry's own gauge is not the model's";
  }
}

// Without initialisation lastAccepted is the empty identifier, so the children of Genesis get in
// only through the separate check for Genesis as parent.
TEST(ConsensusMetrics, WithoutARecordTheModelWorksAndMovesNoMetric) {
  const auto cs = NewConsensus();
  EXPECT_EQ(cs->lastAccepted, ids::Empty);
  EXPECT_FALSE(cs->metrics.has_value());
  auto a = BuildChild(Genesis());
  auto b = BuildChild(Genesis());
  ASSERT_FALSE(cs->Add(ctx, *a));
  ASSERT_FALSE(cs->Add(ctx, *b));
  bag::Bag<ids::ID> votes;
  votes.Add(a->ID());
  ASSERT_FALSE(cs->RecordPoll(ctx, votes));
  EXPECT_EQ(a->Decidable.Status, choices::Accepted);
  EXPECT_EQ(b->Decidable.Status, choices::Rejected);
  EXPECT_FALSE(cs->metrics.has_value());
}

TEST(FindMetric, TakesTheFirstMetricOfTheFirstFamilyOfThatNameThatHasOne) {
  using metrics::Kind;
  using metrics::Metric;
  // The first "wanted" family is empty and must be passed over, and the one after the match must
  // not be reached. The expected result is the metric with gauge value 1.
  const std::vector<metrics::MetricFamily> families{
      {"other", "", Kind::kGauge, {Metric{9, std::nullopt}}},
      {"wanted", "", Kind::kGauge, {}},
      {"wanted", "", Kind::kGauge, {Metric{1, std::nullopt}, Metric{2, std::nullopt}}},
      {"wanted", "", Kind::kGauge, {Metric{3, std::nullopt}}},
  };
  const Metric* m = findMetric(families, "wanted");
  // Compares addresses, which proves that the result points into the given families and is not a
  // copy.
  ASSERT_EQ(m, families[2].metrics.data());
  EXPECT_EQ(m->CounterValue(), 0) << "a missing counter part reads as 0";
  EXPECT_EQ(findMetric(families, "want"), nullptr) << "names match exactly";
  EXPECT_EQ(findMetric(families, "absent"), nullptr);
  EXPECT_EQ(findMetric({}, "wanted"), nullptr);
}

TEST(ErrorBlock, DecisionsSucceedUntilToldAndLeaveTheBuiltStatus) {
  ErrorBlock blk(BuildChild(Genesis()));
  EXPECT_FALSE(blk.Verify(ctx));
  EXPECT_FALSE(blk.Accept(ctx));
  EXPECT_EQ(blk.TestBlock->Decidable.Status, choices::Accepted);
  EXPECT_FALSE(blk.Reject(ctx));
  EXPECT_EQ(blk.TestBlock->Decidable.Status, choices::Rejected);
  // The wrapper keeps reporting the status it was built with, even after the wrapped block was
  // accepted and then rejected.
  EXPECT_EQ(blk.Status(), StatusProcessing);

  const Error verify = errors::New("verify");
  blk.AcceptErr = errDecision;
  blk.RejectErr = errDecision;
  blk.VerifyErr = verify;
  // The second pass shows that a set error stays set and is not used up by the first call.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(blk.Accept(ctx), errDecision);
    EXPECT_EQ(blk.Reject(ctx), errDecision);
    EXPECT_EQ(blk.Verify(ctx), verify);
  }
  // Rejected is left from the successful Reject above. An Accept that reached the wrapped block
  // despite its error would have turned this into Accepted.
  EXPECT_EQ(blk.TestBlock->Decidable.Status, choices::Rejected)
      << "a failed decision changes nothing";

  EXPECT_EQ(blk.ID(), blk.TestBlock->ID());
  EXPECT_EQ(blk.ParentID(), Genesis().ID());
  EXPECT_EQ(blk.Parent(), Genesis().ID());
  EXPECT_EQ(blk.Height(), 1u);
  EXPECT_EQ(blk.Timestamp(), blk.TestBlock->Timestamp());
  // Equal data pointers show that the wrapper hands out the wrapped block's own bytes, not a copy
  // with the same content.
  EXPECT_EQ(blk.Bytes().data(), blk.TestBlock->Bytes().data());
}

}  // namespace
}  // namespace lcc::chain
