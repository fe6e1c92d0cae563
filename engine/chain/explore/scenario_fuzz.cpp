// Any bytes are a scenario file or one error line naming the file and a line; a file that
// parses reads back the same from its own canonical text, and replays on the models without
// breaking any invariant (expected blocks are not compared: a fuzzed one may say anything).
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/replay.h"
#include "engine/chain/explore/scenario.h"
#include "testing/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lcc::chain::explore;
  using lcc::fuzz::Require;
  lcc::chaintest::Init();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Parsed p = Parse("in", text);
  if (!p.scenario) {
    Require(p.error.starts_with("in:") && p.error.find('\n') == std::string::npos,
            "a refusal is one line naming the file");
    return 0;
  }
  Require(p.error.empty(), "a parsed file has no error");
  const Scenario& s = *p.scenario;
  if (s.steps.size() > 64) return 0;  // long histories only slow the fuzzer down
  const Replayed r = Replay(s);
  if (r.broke != 0) std::fprintf(stderr, "step %d: %s\n", r.broke, r.broken.c_str());
  Require(r.broke == 0, "a history of the step language broke a model's invariant");
  // The canonical file (every block filled) parses to the same steps.
  const std::string canonical = Rewritten(s, Settled(r.model, r.unsettled));
  const Parsed again = Parse("in", canonical);
  Require(again.scenario.has_value(), "a rewritten file does not parse");
  Require(again.scenario->steps.size() == s.steps.size(), "a rewritten file lost steps");
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    Require(again.scenario->steps[i].step == s.steps[i].step, "a rewritten step reads otherwise");
  }
  const Replayed r2 = Replay(*again.scenario);
  Require(Rewritten(*again.scenario, Settled(r2.model, r2.unsettled)) == canonical,
          "rewriting twice differs");
  return 0;
}
