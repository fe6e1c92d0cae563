// The exhaustive mode: every history up to a depth over a small alphabet of steps, breadth
// first, so that the first counterexample found is a shortest one. Histories that reach a state
// already seen are not extended again. A run replays its history from the start on fresh
// models, so nothing but the history needs keeping.

#pragma once

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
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
  std::vector<std::int64_t> historiesAt, statesAt;  // per depth (new states at that depth)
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

// EXPLORE_SHARD=I/N walks shard I of N: every shard walks the first kSplitDepth levels alike
// (shard 0 counts them), then the histories left at that level are dealt out in turn, and each
// is walked to the end with a state set of its own, so that what a shard runs depends only on
// I and N, and the shards' counts add up to those of EXPLORE_SHARD=0/1.
struct WalkShard {
  bool on = false;
  int index = 0, total = 1;
};
inline constexpr int kSplitDepth = 2;

inline WalkShard ExhaustiveShard() {
  const char* s = std::getenv("EXPLORE_SHARD");
  if (s == nullptr) return {};
  int i = -1, n = 0;
  char tail = 0;
  if (std::sscanf(s, "%d/%d%c", &i, &n, &tail) != 2 || i < 0 || n < 1 || i >= n) {
    ADD_FAILURE() << "EXPLORE_SHARD must be I/N with 0 <= I < N, got \"" << s << '"';
    return {};
  }
  return {true, i, n};
}

// Runs every history of up to depth steps. stepsAfter gives the steps that may follow a
// history; make gives fresh models with Do(step, n) (which fails through Require) and
// Fingerprint(). A counterexample fails the test with the history and what broke, and ends
// the walk; write(steps, broken) writes it as a scenario file and gives the path.
template <typename HistoryT, typename Make, typename StepsAfter, typename Write>
Explored Exhaust(const char* model, int depth, Make make, StepsAfter stepsAfter, Write write) {
  using StepT = typename decltype(HistoryT::steps)::value_type;
  using Level = std::vector<std::vector<StepT>>;
  const auto start = std::chrono::steady_clock::now();
  const WalkShard shard = ExhaustiveShard();
  Explored e;
  e.historiesAt.assign(depth + 1, 0);
  e.statesAt.assign(depth + 1, 0);
  bool broken = false;
  // Breadth first from level `from` (the depth of the histories in it) down to `to`; counts
  // only when `count`. Gives the last level reached.
  auto walk = [&](Level level, std::unordered_set<std::string>& seen, int from, int to,
                  bool count) {
    for (int d = from + 1; d <= to && !level.empty() && !broken; ++d) {
      Level next;
      for (const std::vector<StepT>& prefix : level) {
        for (const StepT& step : stepsAfter(prefix)) {
          HistoryT h{prefix};
          h.steps.push_back(step);
          if (count) ++e.historiesAt[d];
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
            broken = true;
            return level;
          }
          if (seen.insert(run->Fingerprint()).second) {
            if (count) ++e.statesAt[d];
            next.push_back(std::move(h.steps));
          }
        }
      }
      if (count) e.depth = std::max(e.depth, d);
      level = std::move(next);
    }
    return level;
  };
  std::unordered_set<std::string> seen;
  seen.insert(make()->Fingerprint());
  e.statesAt[0] = shard.index == 0 ? 1 : 0;
  if (!shard.on) {
    walk(Level(1), seen, 0, depth, true);
  } else {
    const Level split = walk(Level(1), seen, 0, std::min(depth, kSplitDepth), shard.index == 0);
    for (std::size_t j = shard.index; j < split.size() && depth > kSplitDepth && !broken;
         j += shard.total) {
      std::unordered_set<std::string> own = seen;
      walk(Level{split[j]}, own, kSplitDepth, depth, true);
    }
  }
  for (int d = 0; d <= depth; ++d) {
    e.histories += e.historiesAt[d];
    e.states += e.statesAt[d];
  }
  e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "exhaustive " << model << ": depth " << e.depth << ", " << e.histories
            << " histories, " << e.states << " distinct states, " << e.seconds << " s" << std::endl;
  if (shard.on) {
    std::cout << "exhaustive shard " << model << " " << shard.index << "/" << shard.total;
    for (int d = 0; d <= depth; ++d)
      std::cout << " " << d << ":" << e.historiesAt[d] << ":" << e.statesAt[d];
    std::cout << std::endl;
  }
  return e;
}

// The states that one history reaches over `times` runs, every run kept alive so that each
// run's tables lie elsewhere (a hash table's walk order follows where it lies): the walk counts
// on there being one.
template <typename Make, typename StepT>
std::set<std::string> StatesOfRepeatedRuns(Make make, const std::vector<StepT>& steps,
                                           int times = 200) {
  std::vector<decltype(make())> runs;
  std::set<std::string> states;
  for (int i = 0; i < times; ++i) {
    runs.push_back(make());
    runs.back()->Run(steps);
    states.insert(runs.back()->Fingerprint());
  }
  return states;
}

}  // namespace lcc::chain::explore
