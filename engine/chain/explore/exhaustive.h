// The exhaustive mode: every history up to a depth over a small alphabet of steps, breadth
// first, so that the first counterexample found is a shortest one. Histories that reach a state
// already seen are not extended again. A run replays its history from the start on fresh
// models, so nothing but the history needs keeping.

#pragma once

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/chain/explore/check.h"

namespace lcc::chain::explore {

struct Explored {
  int depth = 0;  // the deepest level finished
  std::int64_t histories = 0;
  std::int64_t states = 0;  // distinct states reached
  double seconds = 0;
};

// EXPLORE_DEPTH overrides the depth CTest runs; the sanitizers run one level less, since each
// level costs several times the one before.
inline int ExhaustiveDepth(int fallback) {
  if (const char* d = std::getenv("EXPLORE_DEPTH")) {
    char* end = nullptr;
    const long v = std::strtol(d, &end, 10);
    if (end != d && *end == '\0' && v >= 0 && v <= 64) return static_cast<int>(v);
    ADD_FAILURE() << "EXPLORE_DEPTH must be a whole number from 0 to 64, got \"" << d << '"';
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return fallback - 1;
#else
  return fallback;
#endif
}

// Runs every history of up to depth steps. stepsAfter gives the steps that may follow a
// history; make gives fresh models with Do(step, n) (which fails through Require) and
// Fingerprint(). A counterexample fails the test with the history and what broke, and ends
// the walk; write(steps, broken) writes it as a scenario file and gives the path.
template <typename HistoryT, typename Make, typename StepsAfter, typename Write>
Explored Exhaust(const char* model, int depth, Make make, StepsAfter stepsAfter, Write write) {
  using StepT = typename decltype(HistoryT::steps)::value_type;
  const auto start = std::chrono::steady_clock::now();
  Explored e;
  std::unordered_set<std::string> seen;
  std::vector<std::vector<StepT>> level(1);
  {
    auto run = make();
    seen.insert(run->Fingerprint());
  }
  e.states = 1;
  for (int d = 1; d <= depth && !level.empty(); ++d) {
    std::vector<std::vector<StepT>> next;
    for (const std::vector<StepT>& prefix : level) {
      for (const StepT& step : stepsAfter(prefix)) {
        HistoryT h{prefix};
        h.steps.push_back(step);
        ++e.histories;
        auto run = make();
        try {
          int n = 0;
          for (const StepT& s : h.steps) run->Do(s, ++n);
        } catch (const rc::detail::CaseResult& r) {
          std::ostringstream shown;
          showValue(h, shown);
          ADD_FAILURE() << model << ": a shortest counterexample (" << h.steps.size()
                        << " steps):" << shown.str() << "\n"
                        << Broken(r)
                        << "\nwritten as a scenario file: " << write(h.steps, Broken(r));
          return e;
        }
        if (seen.insert(run->Fingerprint()).second) next.push_back(std::move(h.steps));
      }
    }
    e.states = static_cast<std::int64_t>(seen.size());
    e.depth = d;
    level = std::move(next);
  }
  e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "exhaustive " << model << ": depth " << e.depth << ", " << e.histories
            << " histories, " << e.states << " distinct states, " << e.seconds << " s" << std::endl;
  return e;
}

}  // namespace lcc::chain::explore
