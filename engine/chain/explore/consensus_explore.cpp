// Random histories of the reference consensus and every short one, each step checked against
// the model's invariants and the naive second model (consensus_run.cpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "engine/chain/explore/counterexample.h"
#include "engine/chain/explore/exhaustive.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/explore/runs.h"

namespace lcc::chain::explore {
namespace {

RC_GTEST_PROP(Consensus, HoldsItsInvariantsOverRandomHistories, ()) {
  const History history = *VotingHistories(false);
  KeepCounterexample("consensus-random", Model::kConsensus, {}, history.steps,
                     [&] { NewConsensusRun()->Run(history.steps); });
}

TEST(Consensus, HoldsItsInvariantsOverEveryShortHistory) {
  Exhaust<History>("Consensus", ExhaustiveDepth(5), NewConsensusRun, ShortVotingSteps(false),
                   ScenarioOf<Step>("consensus-exhaustive", Model::kConsensus, {}));
}

// Three siblings, the second refusing Reject, and a poll that accepts the first: which
// siblings end rejected follows the order in which the model walks its table.
TEST(Consensus, ReachesOneStatePerHistoryWhereverItsTablesLie) {
  const std::vector<Step> steps = {{Op::kAdd, 0, {}},
                                   {Op::kAdd, 1, {}},
                                   {Op::kAdd, 2, {}},
                                   {Op::kFailReject, 1, {}},
                                   {Op::kPoll, 0, {Vote{2, 1}}}};
  EXPECT_THAT(StatesOfRepeatedRuns(NewConsensusRun, steps), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace lcc::chain::explore
