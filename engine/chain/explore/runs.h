// A model and its naive second model driven through one history, step by step. Each step is
// checked against the model's invariants and then the two models' whole states are compared;
// a failed check ends the history through Require (check.h). Random histories, the exhaustive
// walk and scenario files all replay through these.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/chain/explore/scenario.h"
#include "engine/chain/explore/steps.h"
#include "engine/chain/models/transitive_engine.h"
#include "platform/errors/error.h"

namespace lcc::chain::explore {

template <typename StepT>
class ModelRun {
 public:
  virtual ~ModelRun() = default;
  // Applies the history's n-th step (counting from 1) and checks the state after it.
  virtual void Do(const StepT& step, int n) = 0;
  // Everything that decides what later steps do (the exhaustive walk's notion of a state), as
  // a function of the history alone: where the model's walk of a hash table decides, the state
  // reached along a fixed order instead, since the model's order differs between two runs of
  // one history.
  virtual std::string Fingerprint() const = 0;
  // The observable state after the last step and that step's result, in canonical form: as
  // the model holds it, or as the naive model does. Where an order is left open (table walks,
  // ties) the form lists a set, sorted.
  virtual State Observed(bool naive) const = 0;
  // From now on, also runs the naive model along another order that the model's hash tables
  // may take in another process (each walked the other way round), so that Unsettled can
  // tell which keys such an order decides.
  virtual void TrackOpenOrders() {}
  // The keys of Observed that differ between the naive model and its run along another
  // order: after this step they depend on an order the model leaves open.
  virtual std::vector<std::string> Unsettled() const { return {}; }

  void Run(const std::vector<StepT>& steps) {
    int n = 0;
    for (const StepT& step : steps) Do(step, ++n);
  }
};

std::unique_ptr<ModelRun<Step>> NewConsensusRun();
std::unique_ptr<ModelRun<Step>> NewTransitiveRun(const TransitiveParams& params,
                                                 std::uint64_t genesisHeight);
std::unique_ptr<ModelRun<BenchStep>> NewBenchRun();
std::unique_ptr<ModelRun<SurfaceStep>> NewSurfaceRun();

// Names (of blocks, with whatever follows them) in block number order, comma separated; "none"
// for an empty list.
std::string Listed(std::vector<std::string> names);
// A step's result: "ok", or the error's message quoted.
std::string Result(const Error& err);
// The keys whose values differ between two states of one model.
std::vector<std::string> Differing(const State& a, const State& b);

}  // namespace lcc::chain::explore
