// Random histories of the transitive engine, with random thresholds, and every short one over
// small thresholds, each step checked against the engine's invariants and the naive second
// engine (transitive_run.cpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/chain/explore/counterexample.h"
#include "engine/chain/explore/exhaustive.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/explore/runs.h"

namespace lcc::chain::explore {
namespace {

RC_GTEST_PROP(TransitiveEngine, HoldsItsInvariantsOverRandomHistories, ()) {
  const TransitiveConfig config{
      .K = *rc::gen::inRange<std::int64_t>(1, 21).as("K"),
      .AlphaPreference = *rc::gen::inRange<std::int64_t>(1, 21).as("AlphaPreference"),
      .AlphaConfidence = *rc::gen::inRange<std::int64_t>(1, 6).as("AlphaConfidence"),
      .Beta = *rc::gen::inRange<std::int64_t>(1, 5).as("Beta"),
      .GenesisHeight = *rc::gen::inRange<std::uint64_t>(0, 1000).as("genesis height"),
  };
  const History history = *VotingHistories(true);
  const TransitiveParams params{config.K, config.AlphaPreference, config.AlphaConfidence,
                                config.Beta};
  KeepCounterexample("transitive-random", Model::kTransitive, config, history.steps,
                     [&] { NewTransitiveRun(params, config.GenesisHeight)->Run(history.steps); });
}

// Small thresholds, where one poll decides and where two are needed, and a genesis above 0.
TEST(TransitiveEngine, HoldsItsInvariantsOverEveryShortHistory) {
  for (const auto& [alpha, beta] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
    const TransitiveConfig config{
        .K = 2, .AlphaPreference = 1, .AlphaConfidence = alpha, .Beta = beta, .GenesisHeight = 7};
    const TransitiveParams params{config.K, config.AlphaPreference, config.AlphaConfidence,
                                  config.Beta};
    const std::string model = "TransitiveEngine AlphaConfidence " + std::to_string(alpha) +
                              " Beta " + std::to_string(beta);
    const std::string file =
        "transitive-alpha" + std::to_string(alpha) + "-beta" + std::to_string(beta) + "-exhaustive";
    Exhaust<History>(
        model.c_str(), ExhaustiveDepth(4), [&] { return NewTransitiveRun(params, 7); },
        ShortVotingSteps(true), ScenarioOf<Step>(file, Model::kTransitive, config));
    if (HasFailure()) return;  // the first counterexample is enough
  }
}

// Three siblings, the second refusing Reject, and a poll that accepts the first: which
// siblings end rejected follows the order in which the engine walks its table.
TEST(TransitiveEngine, ReachesOneStatePerHistoryWhereverItsTablesLie) {
  const std::vector<Step> steps = {{Op::kAdd, 0, {}},
                                   {Op::kAdd, 1, {}},
                                   {Op::kAdd, 2, {}},
                                   {Op::kFailReject, 1, {}},
                                   {Op::kPoll, 0, {Vote{2, 1}}}};
  const TransitiveParams params{2, 1, 1, 1};
  EXPECT_THAT(StatesOfRepeatedRuns([&] { return NewTransitiveRun(params, 7); }, steps),
              ::testing::SizeIs(1));
}

// Equal tallies go to the block that first received a vote, so two histories that differ
// only in that order part at the next poll of both blocks: they are two states.
TEST(TransitiveEngine, TellsStatesApartByTheOrderOfItsTally) {
  const TransitiveParams params{2, 1, 2, 1};  // one vote decides nothing
  const Step pollB1{Op::kPoll, 0, {Vote{1, 1}}}, pollB2{Op::kPoll, 0, {Vote{0, 1}}};
  const Step pollBoth{Op::kPoll, 0, {Vote{1, 1}, Vote{0, 1}}};
  const std::vector<Step> blocks = {{Op::kAdd, 0, {}}, {Op::kAdd, 1, {}}};
  const auto state = [&](std::vector<Step> tail, bool thenBoth) {
    std::vector<Step> steps = blocks;
    steps.insert(steps.end(), tail.begin(), tail.end());
    if (thenBoth) steps.push_back(pollBoth);
    const auto run = NewTransitiveRun(params, 7);
    run->Run(steps);
    return std::pair(run->Fingerprint(), run->Observed(true));
  };
  // Both end with b1 tallied 1, b2 0, b1 preferred; the tally met b1 first in one, b2 in
  // the other.
  const std::vector<Step> b1First = {pollB1, pollB2, pollB1}, b2First = {pollB2, pollB1, pollB1};
  ASSERT_EQ(state(b1First, false).second, state(b2First, false).second);
  ASSERT_NE(state(b1First, true).second, state(b2First, true).second);
  EXPECT_NE(state(b1First, false).first, state(b2First, false).first);
}

}  // namespace
}  // namespace lcc::chain::explore
