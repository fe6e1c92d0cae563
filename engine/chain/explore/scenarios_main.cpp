// chain_scenarios: replays scenario files on their models and naive second models, or rewrites
// their expected blocks from what the models do.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/replay.h"
#include "engine/chain/explore/scenario.h"

namespace {

using namespace lcc::chain::explore;

// The exit statuses promised here are the values main returns: 2 on each path before the first
// replay, 0 or 1 after it. A change to either belongs in both places.
constexpr const char* kUsage =
    "usage: chain_scenarios [--rewrite] FILE|FOLDER...\n"
    "\n"
    "Replays each scenario file (for a folder, every *.scenario in it) on its model and on the\n"
    "naive second model, checking every step against the model's invariants and both models\n"
    "against each other, and each expected block (\"----\") against the state the step left.\n"
    "A mismatch prints FILE:LINE, the step, what the file expects and what the models hold.\n"
    "\n"
    "  --rewrite  regenerate every expected block from what the model does, keeping steps,\n"
    "             comments and layout; an empty block, or none after the last step, gets every\n"
    "             key. Review the change with `git diff` before committing it: a rewrite\n"
    "             records whatever the model now does, right or wrong.\n"
    "  --help     this text\n"
    "\n"
    "Exit status: 0 when every file passed (or was rewritten), 1 when one failed or could not\n"
    "be written, 2 for a malformed file or command line (nothing is replayed then).\n";

// text keeps the bytes as read, because a rewrite compares its result with them to decide whether
// the file needs writing.
struct Input {
  std::string path, text;
};

// Binary mode keeps line endings as they are, so the later comparison is byte for byte. An empty
// file still counts as read: copying nothing sets a failure on s, not on in, and text ends up
// empty.
bool Read(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// Takes the first entry with the key. A missing key reads as an empty string, so it cannot be told
// from a key whose value is empty.
std::string Value(const State& state, const std::string& key) {
  for (const auto& [k, v] : state) {
    if (k == key) return v;
  }
  return {};
}

// Compares the file's expectations with the replay; prints every mismatch of the first step
// that has one, and what broke. True when the file passed.
bool Check(const Scenario& s, const Replayed& r) {
  // The bound is the number of recorded states, not of steps. The same index reads steps,
  // unsettled and naive, so each needs at least as many entries as model.
  for (std::size_t i = 0; i < r.model.size(); ++i) {
    const ScenarioStep& step = s.steps[i];
    // broke counts steps from 1 and is 0 when nothing broke: a value of 3 means steps[2].
    const bool broke = static_cast<int>(i) + 1 == r.broke;
    bool failed = false;
    const auto& open = r.unsettled[i];
    for (const ExpectedLine& e : step.expected) {
      if (broke) break;  // the failed check says more than a difference after it
      // This test comes before the values are compared, because an expectation on an open key
      // fails even when both models happen to hold the expected value.
      if (std::find(open.begin(), open.end(), e.key) != open.end()) {
        failed = true;
        std::cout << s.file << ':' << e.line << ": after step \"" << step.text << "\" (line "
                  << step.line << "): expected \"" << e.key
                  << "\" to follow from the steps alone, found that an order the model leaves "
                     "open (a table's walk, a tie) decides it: leave it out of this block\n";
        continue;
      }
      const std::string model = Value(r.model[i], e.key), naive = Value(r.naive[i], e.key);
      // Both models must hold the expected value; agreement with one of them alone is still a
      // mismatch, and the message then shows both values.
      if (model == e.value && naive == e.value) continue;
      failed = true;
      std::cout << s.file << ':' << e.line << ": after step \"" << step.text << "\" (line "
                << step.line << "): expected \"" << e.key << ": " << e.value << "\", found \""
                << e.key << ": " << model << "\" in the model";
      if (naive == model) {
        std::cout << " and the naive model\n";
      } else {
        std::cout << " and \"" << e.key << ": " << naive << "\" in the naive model\n";
      }
    }
    if (broke) {
      std::cout << s.file << ':' << step.line << ": step \"" << step.text << "\": " << r.broken
                << '\n';
      return false;
    }
    // The return waits until the step's expected lines have been gone through, so one run shows
    // its other mismatches too.
    if (failed) return false;
  }
  return true;
}

// Writes text over path through a file beside it, so that a failed write leaves the old file.
bool WriteOver(const std::string& path, const std::string& text) {
  // The file lies in the same folder as path, which keeps the rename below within one filesystem.
  const std::string tmp = path + ".rewrite";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a full disk shows in the stream's state before
    // the old file is replaced.
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  bool rewrite = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments are handled in order, so --help after --rewrite ends the program before a file is
    // touched, while an unknown flag in front of it ends with status 2.
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--rewrite") {
      rewrite = true;
    } else if (arg.starts_with("-")) {
      std::cerr << "chain_scenarios: unknown flag " << arg << " (--help lists the flags)\n";
      return 2;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) {
    std::cerr << "chain_scenarios: expected a scenario file or folder (--help shows how)\n";
    return 2;
  }

  // Every file is read and parsed before anything replays.
  std::vector<Input> inputs;
  for (const std::string& p : paths) {
    std::error_code ec;
    // A path that does not exist gives false here rather than an exception; it is then taken for a
    // file, and Read reports it below.
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::string> found;
      for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
        if (e.path().extension() == ".scenario") found.push_back(e.path().string());
      }
      // A directory is walked in no specified order; sorting makes the replay and its output
      // follow the file names.
      std::sort(found.begin(), found.end());
      if (ec || found.empty()) {
        std::cerr << "chain_scenarios: " << p << ": expected a folder holding *.scenario files\n";
        return 2;
      }
      for (const std::string& f : found) inputs.push_back({f, {}});
    } else {
      inputs.push_back({p, {}});
    }
  }
  std::vector<Scenario> scenarios;
  bool malformed = false;
  for (Input& in : inputs) {
    // A bad file does not end the loop, so one run reports the problems of the other files as
    // well.
    if (!Read(in.path, in.text)) {
      std::cerr << in.path << ":1: expected a readable file, found none\n";
      malformed = true;
      continue;
    }
    Parsed parsed = Parse(in.path, in.text);
    // A scenario that parsed may still lack expected blocks. Only a replay asks about that, since
    // a rewrite is there to fill them in.
    if (parsed.scenario && !rewrite) parsed.error = Unfinished(*parsed.scenario);
    if (!parsed.error.empty()) {
      std::cerr << parsed.error << '\n';
      malformed = true;
      continue;
    }
    scenarios.push_back(std::move(*parsed.scenario));
  }
  // A skipped file always sets malformed, so past this line scenarios[i] and inputs[i] are the
  // same file, which the comparison in the rewrite relies on.
  if (malformed) return 2;

  // As in the explorer: the genesis draws the first identifier.
  lcc::chaintest::Init();
  bool ok = true;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const Scenario& s = scenarios[i];
    const Replayed r = Replay(s);
    if (!rewrite) {
      if (Check(s, r)) {
        std::cout << s.file << ": " << s.steps.size() << " steps ok\n";
      } else {
        ok = false;
      }
      continue;
    }
    // A scenario that broke a check keeps its old file, so no expected block records the state of
    // a broken run. The remaining files are still handled.
    if (r.broke != 0) {
      const ScenarioStep& step = s.steps[static_cast<std::size_t>(r.broke - 1)];
      std::cout << s.file << ':' << step.line << ": step \"" << step.text << "\": " << r.broken
                << "\n"
                << s.file << ": not rewritten\n";
      ok = false;
      continue;
    }
    // Check fails an expected line whose key is in unsettled, so the states go through Settled
    // with that list before they become expected blocks.
    const std::string text = Rewritten(s, Settled(r.model, r.unsettled));
    // A file that is already up to date is neither written nor mentioned.
    if (text == inputs[i].text) continue;
    if (!WriteOver(s.file, text)) {
      std::cerr << s.file << ": could not be written\n";
      ok = false;
      continue;
    }
    std::cout << "rewrote " << s.file << '\n';
  }
  return ok ? 0 : 1;
}
