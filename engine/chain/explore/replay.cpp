/*
 * Drives a fresh run through its steps and records after each one what the model and the naive
 * model hold. A failed check arrives as a rapidcheck CaseResult exception, which Run turns into
 * broke and broken instead of letting it escape. The overloads for typed steps choose the run to
 * make; the one for scenarios unpacks its steps and calls them.
 */
#include "engine/chain/explore/replay.h"

#include <rapidcheck.h>

#include <algorithm>
#include <memory>

#include "engine/chain/explore/check.h"

namespace lcc::chain::explore {

namespace {

template <typename StepT, typename Make>
Replayed Run(Make make, const std::vector<StepT>& steps) {
  Replayed out;
  int n = 0;
  try {
    auto run = make();
    run->TrackOpenOrders();
    const auto keep = [&] {
      out.model.push_back(run->Observed(false));
      out.naive.push_back(run->Observed(true));
      out.unsettled.push_back(run->Unsettled());
    };
    for (const StepT& step : steps) {
      ++n;
      try {
        run->Do(step, n);
      } catch (const rc::detail::CaseResult&) {
        keep();  // the state the failing step left, for a file that shows it
        throw;
      }
      keep();
    }
  } catch (const rc::detail::CaseResult& r) {
    // A check that fails while the run is being made leaves n at 0 and is charged to step 1. With
    // five steps and a failure in the third, broke is 3 and three states are kept.
    out.broke = n == 0 ? 1 : n;
    out.broken = Broken(r);
  }
  return out;
}

}  // namespace

Replayed Replay(Model model, const TransitiveConfig& c, const std::vector<Step>& steps) {
  if (model == Model::kConsensus) return Run(NewConsensusRun, steps);
  const TransitiveParams params{c.K, c.AlphaPreference, c.AlphaConfidence, c.Beta};
  return Run([&] { return NewTransitiveRun(params, c.GenesisHeight); }, steps);
}

Replayed Replay(Model, const TransitiveConfig&, const std::vector<BenchStep>& steps) {
  return Run(NewBenchRun, steps);
}

Replayed Replay(Model, const TransitiveConfig&, const std::vector<SurfaceStep>& steps) {
  return Run(NewSurfaceRun, steps);
}

Replayed Replay(const Scenario& s) {
  const auto only = [&]<typename StepT>(StepT) {
    std::vector<StepT> steps;
    // std::get throws when a step belongs to another model, so the steps must be of the type that
    // s.model takes, as Parse ensures.
    for (const ScenarioStep& step : s.steps) steps.push_back(std::get<StepT>(step.step));
    return Replay(s.model, s.transitive, steps);
  };
  switch (s.model) {
    case Model::kConsensus:
    case Model::kTransitive: return only(Step{});
    case Model::kBenchmark: return only(BenchStep{});
    case Model::kSurface: return only(SurfaceStep{});
  }
  return {};
}

std::vector<State> Settled(const std::vector<State>& states,
                           const std::vector<std::vector<std::string>>& unsettled) {
  std::vector<State> out = states;
  for (std::size_t i = 0; i < out.size() && i < unsettled.size(); ++i) {
    std::erase_if(out[i], [&](const auto& kv) {
      return std::find(unsettled[i].begin(), unsettled[i].end(), kv.first) != unsettled[i].end();
    });
  }
  return out;
}

}  // namespace lcc::chain::explore
