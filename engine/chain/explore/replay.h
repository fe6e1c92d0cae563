// Replaying a history, or a scenario file's steps, on fresh models: the state after each step
// as the model and the naive model hold it, and where and how the history broke.

#pragma once

#include <string>
#include <vector>

#include "engine/chain/explore/runs.h"
#include "engine/chain/explore/scenario.h"

namespace lcc::chain::explore {

struct Replayed {
  // After each step that ran, the failing one included.
  std::vector<State> model, naive;
  // After each step, the keys that an order the model leaves open decides.
  std::vector<std::vector<std::string>> unsettled;
  int broke = 0;       // the step (counting from 1) whose checks failed, 0 when none did
  std::string broken;  // what the failed check said
};

Replayed Replay(Model model, const TransitiveConfig& config, const std::vector<Step>& steps);
Replayed Replay(Model model, const TransitiveConfig& config, const std::vector<BenchStep>& steps);
Replayed Replay(Model model, const TransitiveConfig& config, const std::vector<SurfaceStep>& steps);
Replayed Replay(const Scenario& scenario);

// The states without the keys that an open order decides: what a file may expect.
std::vector<State> Settled(const std::vector<State>& states,
                           const std::vector<std::vector<std::string>>& unsettled);

}  // namespace lcc::chain::explore
