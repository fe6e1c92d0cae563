/*
 * Turns a benchmark record into a floor and a warm time per table row, and describes the table
 * itself, both as JSON on stdout. Compose parses the record, reduces its runs to one best time per
 * name, and gives each row's floor function a lookup over those times plus the run's settings.
 * SizesAsked calls the same floor functions with a lookup that notes the names asked for, so the
 * sizes to measure follow from the formulas. A malformed record makes the helpers throw, which
 * Compose turns into exit status 1.
 */
#include "tools/bench/chain_floors/compose.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/chain/benchmarks/benchmarks.h"
#include "engine/chain/benchmarks/floors.h"

namespace lcc::chain::floors {
namespace {

using nlohmann::json;

// Writes the document and a newline to stdout; a failed write is a failure.
int Print(const json& doc) {
  const std::string text = doc.dump(1) + "\n";
  // fwrite may only fill the buffer, so a full disk can first show at the flush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "chain_floors: cannot write stdout: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// The benchmark's own name of a run name: without the settings the runner appends.
std::string BenchmarkName(const std::string& runName) {
  static const std::set<std::string> kKeys = {"iterations", "repeats", "threads", "min_time",
                                              "min_warmup_time"};
  static const std::set<std::string> kFlags = {"real_time", "process_time", "manual_time"};
  std::string name;
  // A missing slash clamps end to the size, and end + 1 then ends the loop. For example,
  // "warm/A/size-10/iterations:100/real_time" gives "warm/A/size-10": "size-10" has no colon and
  // is no flag, so it stays.
  for (std::size_t start = 0; start <= runName.size();) {
    const std::size_t end = std::min(runName.find('/', start), runName.size());
    const std::string part = runName.substr(start, end - start);
    const std::size_t colon = part.find(':');
    const bool setting = kFlags.contains(part) ||
                         (colon != std::string::npos && kKeys.contains(part.substr(0, colon)));
    if (start == 0 || !setting) name += (start == 0 ? "" : "/") + part;
    start = end + 1;
  }
  return name;
}

double Nanoseconds(const json& entry) {
  static const std::map<std::string, double> kPerUnit = {
      {"ns", 1.0}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
  const auto unit = kPerUnit.find(entry.at("time_unit").get<std::string>());
  if (unit == kPerUnit.end()) throw std::invalid_argument("an unknown time_unit");
  return entry.at("real_time").get<double>() * unit->second;
}

// The best time of every run in the record, by benchmark name.
std::map<std::string, double> BestTimes(const json& doc) {
  std::map<std::string, double> best;
  for (const json& entry : doc.at("benchmarks")) {
    // Aggregates such as a mean or a deviation are no single run's time and must not compete for
    // the minimum. A name whose entries are all skipped is absent from the result.
    if (entry.value("run_type", "iteration") != "iteration" || entry.value("error_occurred", false))
      continue;
    const std::string name = BenchmarkName(entry.at("run_name").get<std::string>());
    const double ns = Nanoseconds(entry);
    // emplace leaves an existing entry alone, so repeats of 12, 10 and 11 ns end as 10.
    const auto [at, added] = best.emplace(name, ns);
    if (!added) at->second = std::min(at->second, ns);
  }
  return best;
}

// The value must be a JSON string of digits alone: a missing key or a JSON number throws inside
// the json calls, and "", "-1" or "12x" throws below.
std::size_t ContextCount(const json& context, const char* key) {
  const std::string text = context.at(key).get<std::string>();
  std::size_t n = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || at != text.data() + text.size()) {
    throw std::invalid_argument(std::string(key) + " is not a whole number");
  }
  return n;
}

}  // namespace

// Appends to sizes, keeping order and duplicates; on false, the items before the bad one have
// already been added. An empty list or a trailing comma yields an empty item and so fails.
bool ReadSizes(std::string_view list, std::vector<std::size_t>& sizes) {
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, end - start);
    std::size_t n = 0;
    const auto [at, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    // Up to a million entries: a fill of more would take longer than the whole table.
    if (ec != std::errc() || at != item.data() + item.size() || n == 0 || n > 1'000'000) {
      return false;
    }
    sizes.push_back(n);
    start = end + 1;
  }
  return true;
}

std::vector<std::size_t> SizesAsked(std::size_t iterations) {
  std::set<std::string> fixed;
  for (int s = 0; s < static_cast<int>(Step::kCount); ++s) fixed.insert(Name(Step(s)));
  std::set<std::size_t> sizes;
  // Records instead of measuring: a name ending in "/100" adds 100. The 1.0 only lets the formulas
  // run, as their results are dropped. A step without a size must be in the Step enumeration, or
  // stoul gets text that is no number and throws.
  const Costs asked([&](const std::string& step) {
    // A sized step's name ends in "/n".
    if (!fixed.contains(step)) sizes.insert(std::stoul(step.substr(step.rfind('/') + 1)));
    return 1.0;
  });
  for (const Row& row : Rows()) row.floor(asked, Run{iterations, 0, 1});
  // The set makes the sizes distinct and ascending, so a size shared by several rows is returned
  // once.
  return {sizes.begin(), sizes.end()};
}

int Describe() {
  json rows = json::array();
  for (const Row& row : Rows()) {
    json counts = json::object();
    for (const Count& c : row.counts) counts[c.name] = c.value;
    json entry = {{"name", row.name}, {"counts", counts}, {"threaded", row.threaded}};
    if (!row.series.empty()) entry["series"] = {{"name", row.series}, {"x", row.x}};
    rows.push_back(entry);
  }
  return Print({{"iterations", kTableIterations}, {"benchmarks", rows}});
}

int Compose(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "chain_floors: %s: cannot read: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  try {
    const json doc = json::parse(in);
    const json& context = doc.at("context");
    const std::map<std::string, double> best = BestTimes(doc);
    // An unmeasured step is NaN rather than 0, because NaN carries through a sum while 0 would
    // give a floor that is too low.
    const auto lookup = [&best](const std::string& name) {
      const auto it = best.find(name);
      return it == best.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    };
    const Run run{ContextCount(context, kIterationsKey),
                  ContextCount(context, kFinalizationVotersKey), context.value("num_cpus", 1)};
    const Costs costs(lookup);
    json rows = json::array();
    for (const Row& row : Rows()) {
      // NaN becomes null in JSON.
      rows.push_back({{"name", row.name},
                      {"floor", row.floor(costs, run)},
                      {"warm", lookup("warm/" + row.name)}});
    }
    return Print({{"floors", rows}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chain_floors: %s: not a record of chain_floors: %s\n", path.c_str(),
                 e.what());
    return 1;
  }
}

}  // namespace lcc::chain::floors
