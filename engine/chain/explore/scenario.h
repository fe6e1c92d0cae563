// Scenario files: a model's history as text, one step a line in the explorer's step language,
// each step optionally followed by the state it must leave. Parsing checks the whole file
// before anything runs; a malformed file is one error line naming the file and line.
//
//   # A comment; blank lines are free.
//   model transitive AlphaConfidence 2 Beta 1 GenesisHeight 7
//   add b1 under b0
//   poll {b1: 2}
//   ----
//   result: ok
//   status: b0 accepted, b1 accepted
//
// An expected block runs from its "----" line to the next blank line or the end of the file
// and holds "key: value" lines, some or all of the model's state keys (StateKeys) in any order.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/chain/explore/steps.h"

namespace lcc::chain::explore {

enum class Model : std::uint8_t { kConsensus, kTransitive, kBenchmark, kSurface };

// The transitive engine's parameters and the height of its genesis.
struct TransitiveConfig {
  std::int64_t K = 1;
  std::int64_t AlphaPreference = 1;
  std::int64_t AlphaConfidence = 1;
  std::int64_t Beta = 1;
  std::uint64_t GenesisHeight = 0;
  bool operator==(const TransitiveConfig&) const = default;
};

using AnyStep = std::variant<Step, BenchStep, SurfaceStep>;

// An observable state in canonical form: (key, value) in the model's key order.
using State = std::vector<std::pair<std::string, std::string>>;

struct ExpectedLine {
  int line = 0;  // 1-based
  std::string key, value;
};

struct ScenarioStep {
  int line = 0;  // 1-based
  AnyStep step;
  std::string text;  // the line as written
  // The "----" line of the step's expected block, 0 when it has none; the block's lines are
  // those from blockLine + 1 up to blockEnd (exclusive).
  int blockLine = 0;
  int blockEnd = 0;
  std::vector<ExpectedLine> expected;
};

struct Scenario {
  std::string file;
  Model model = Model::kConsensus;
  TransitiveConfig transitive;
  std::vector<std::string> lines;  // the file as written, without line ends
  std::vector<ScenarioStep> steps;
};

// The scenario, or the one-line error "FILE:LINE: expected ..., found ...".
struct Parsed {
  std::optional<Scenario> scenario;
  std::string error;
};
Parsed Parse(std::string_view file, std::string_view text);

// What a replay needs beyond a well-formed file: expected blocks that say something, and one
// after the last step. Empty when there is nothing to fill in, else the one-line error.
std::string Unfinished(const Scenario& scenario);

std::string_view ModelName(Model model);
// The model line of a file.
std::string ModelLine(Model model, const TransitiveConfig& config);
// The keys of a model's state, in canonical order.
const std::vector<std::string>& StateKeys(Model model);

// The file with every expected block holding states[i] for step i: the keys a block lists
// that states[i] holds, or all of them for a block left with none and a new one after the last
// step. Steps, comments and layout stay as written.
std::string Rewritten(const Scenario& scenario, const std::vector<State>& states);

// A new file: comment lines (each prefixed "# "), the model line, and each step followed by
// its whole state.
std::string Written(const std::vector<std::string>& comment, Model model,
                    const TransitiveConfig& config, const std::vector<AnyStep>& steps,
                    const std::vector<State>& states);

}  // namespace lcc::chain::explore
