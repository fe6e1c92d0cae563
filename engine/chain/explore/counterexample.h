// Counterexamples as scenario files: the shrunk history, with the state after each step as the
// naive model sees it, so that the file fails wherever the model breaks as it did here and
// passes once it is mended. Copied into the models' testdata folder it is a regression test.

#pragma once

#include <rapidcheck.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/chain/explore/check.h"
#include "engine/chain/explore/scenario.h"

namespace lcc::chain::explore {

// EXPLORE_COUNTEREXAMPLES, or "counterexamples" beside the running executable.
std::string CounterexampleDir();

// Writes steps as the scenario file NAME-PID.scenario in CounterexampleDir(), what broke in its
// comment, and returns its path; a write that fails is reported in the returned text instead.
std::string WriteCounterexample(const std::string& name, Model model,
                                const TransitiveConfig& config, const std::vector<AnyStep>& steps,
                                const std::string& broken);

// Prints where the named counterexample is, the first time only.
void AnnounceCounterexample(const std::string& name, const std::string& path);

template <typename StepT>
std::vector<AnyStep> AsAny(const std::vector<StepT>& steps) {
  return {steps.begin(), steps.end()};
}

// Runs a property's body over steps; when it fails, writes the steps as the named file and
// fails on. RapidCheck fails again with every smaller history it tries while shrinking, so the
// file ends holding the shrunk one; its path is printed once.
template <typename StepT, typename Body>
void KeepCounterexample(const std::string& name, Model model, const TransitiveConfig& config,
                        const std::vector<StepT>& steps, Body body) {
  try {
    body();
  } catch (const rc::detail::CaseResult& r) {
    const std::string path = WriteCounterexample(name, model, config, AsAny(steps), Broken(r));
    AnnounceCounterexample(name, path);
    throw;
  }
}

// For the exhaustive walk: writes a counterexample of the model as the named file.
template <typename StepT>
auto ScenarioOf(std::string name, Model model, TransitiveConfig config) {
  return [name = std::move(name), model, config](const std::vector<StepT>& steps,
                                                 const std::string& broken) {
    return WriteCounterexample(name, model, config, AsAny(steps), broken);
  };
}

}  // namespace lcc::chain::explore
