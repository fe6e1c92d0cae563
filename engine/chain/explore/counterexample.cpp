/*
 * Turns a failing history into a scenario file. WriteCounterexample replays the steps, takes the
 * expected states from that replay, and puts a comment quoting what broke above them. It reports a
 * failed write in the string it returns, so the caller can still rethrow the failure it caught.
 * AnnounceCounterexample prints the path to stderr, and its set of names is the one state here
 * that outlives a call.
 */
#include "engine/chain/explore/counterexample.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/chain/explore/replay.h"

namespace lcc::chain::explore {

namespace {

// Every element must hold StepT, since std::get throws std::bad_variant_access otherwise; the
// model picked in WriteCounterexample therefore has to match the kind of steps passed with it.
template <typename StepT>
std::vector<StepT> Typed(const std::vector<AnyStep>& steps) {
  std::vector<StepT> out;
  out.reserve(steps.size());
  for (const AnyStep& s : steps) out.push_back(std::get<StepT>(s));
  return out;
}

}  // namespace

std::string CounterexampleDir() {
  const char* dir = std::getenv("EXPLORE_COUNTEREXAMPLES");
  if (dir != nullptr && *dir != '\0') return dir;
  // Beside the executable, in the build folder: never in the source tree.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("counterexamples") : (exe.parent_path() / "counterexamples").string();
}

std::string WriteCounterexample(const std::string& name, Model model,
                                const TransitiveConfig& config, const std::vector<AnyStep>& steps,
                                const std::string& broken) {
  Replayed replayed;
  switch (model) {
    case Model::kConsensus:
    case Model::kTransitive: replayed = Replay(model, config, Typed<Step>(steps)); break;
    case Model::kBenchmark: replayed = Replay(model, config, Typed<BenchStep>(steps)); break;
    case Model::kSurface: replayed = Replay(model, config, Typed<SurfaceStep>(steps)); break;
  }
  std::vector<std::string> comment{
      "A counterexample the explorer found (" + name + ").",
      "The expected blocks hold the state as the naive model sees it, but for what an order",
      "that the model leaves open decides. The model broke here:"};
  std::istringstream lines(broken);
  for (std::string line; std::getline(lines, line);) comment.push_back("  " + line);
  if (replayed.broke == 0) comment.emplace_back("(a fresh replay of these steps did not break)");
  const std::string text =
      Written(comment, model, config, steps, Settled(replayed.naive, replayed.unsettled));

  const std::filesystem::path dir = CounterexampleDir();
  // The process ID keeps test processes running side by side apart. Within one process a name
  // keeps its path, so each smaller history overwrites the one before.
  const std::filesystem::path path = dir / (name + "-" + std::to_string(getpid()) + ".scenario");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a late write error such as a full disk shows in the stream's
  // state before the check below.
  out.close();
  if (ec || !out) return "(not written: " + path.string() + " could not be written)";
  return path.string();
}

void AnnounceCounterexample(const std::string& name, const std::string& path) {
  static std::mutex mu;
  static std::set<std::string> told;
  const std::lock_guard lock(mu);
  if (!told.insert(name).second) return;
  std::cerr << "chain_explore: the counterexample " << name
            << " (the shrunk one, once shrinking ends) is written to " << path << std::endl;
}

}  // namespace lcc::chain::explore
