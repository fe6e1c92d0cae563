// Random histories of the transitive engine, with random thresholds, and every short one over
// small thresholds, each step checked against the engine's invariants and the naive second
// engine (transitive_run.cpp).

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <utility>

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

}  // namespace
}  // namespace lcc::chain::explore
