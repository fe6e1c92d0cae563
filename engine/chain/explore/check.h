// The explorers' invariant check: a requirement that fails ends the current history at a
// numbered step, so that RapidCheck shrinks it and shows where it broke. Call it only inside a
// property, on the thread that runs it.

#pragma once

#include <rapidcheck.h>

#include <string>

namespace lcc::chain::explore {

// Step 0 stands for the end of a history, where the final state is checked.
inline constexpr int kEnd = 0;

// Fails the history at its step-th step (counting from 1, as the shown history does) when an
// invariant does not hold; what names the invariant.
inline void Require(bool holds, int step, const char* what) {
  if (holds) return;
  const std::string broken =
      (step == kEnd ? std::string("at the end") : "after step " + std::to_string(step)) + ": " +
      what;
  RC_FAIL(broken);
}

}  // namespace lcc::chain::explore
