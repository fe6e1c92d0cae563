/*
 * Keeps named metric values and turns them into text. A handle and the registries it is registered
 * with share one cell, so updates go straight to the atomic value and take no lock. Gather copies
 * the cells into families under the registry's lock, and ExpositionText works on such copies
 * alone, so it needs no lock.
 */
#include "platform/metrics/metrics.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace lcc::metrics {

namespace {

std::shared_ptr<internal::Cell> MakeCell(Opts opts, Kind kind) {
  // The cell is filled in place because its atomic member makes it impossible to copy or move.
  auto cell = std::make_shared<internal::Cell>();
  cell->name = std::move(opts.Name);
  cell->help = std::move(opts.Help);
  cell->kind = kind;
  return cell;
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    const bool digit = c >= '0' && c <= '9';
    // A digit is accepted anywhere but in front: "a1" passes and "1st" does not. Bytes outside
    // ASCII match neither range.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

void AppendEscapedHelp(std::string& out, std::string_view help) {
  for (const char c : help) {
    // Backslashes are doubled so that a backslash followed by an n in the help stays distinct from
    // an escaped line break.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// The shortest text that reads back as the same double; the format's own words for the
// non-finite values.
void AppendValue(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
  } else {
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room and its error code is not tested.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  }
}

}  // namespace

std::string_view KindName(Kind kind) noexcept {
  switch (kind) {
    case Kind::kCounter: return "counter";
    case Kind::kGauge: return "gauge";
  }
  return "untyped";
}

Gauge::Gauge(Opts opts) : cell_(MakeCell(std::move(opts), Kind::kGauge)) {}

Counter::Counter(Opts opts) : cell_(MakeCell(std::move(opts), Kind::kCounter)) {}

Error Registry::Add(const std::shared_ptr<internal::Cell>& cell) {
  if (!ValidName(cell->name)) {
    return errors::Wrap(ErrInvalidName.Message() + " \"" + cell->name + "\"", {ErrInvalidName});
  }
  const std::lock_guard lock(mu_);
  // An existing name leaves the map untouched and yields the held entry. The message therefore
  // names the held kind: a counter "blks" refused because of a gauge reports a gauge.
  const auto [it, inserted] = byName_.try_emplace(cell->name, cell);
  if (!inserted) {
    std::string message = "a ";
    message.append(KindName(it->second->kind));
    message += " named \"" + cell->name + "\" is already registered";
    return errors::Wrap(std::move(message), {ErrAlreadyRegistered});
  }
  return {};
}

std::vector<MetricFamily> Registry::Gather() const {
  const std::lock_guard lock(mu_);
  std::vector<MetricFamily> families;
  families.reserve(byName_.size());
  for (const auto& [name, cell] : byName_) {
    Metric metric;
    // The lock holds off registrations but not updates, so values in one result may stem from
    // slightly different moments.
    const double value = cell->value.load(std::memory_order_relaxed);
    (cell->kind == Kind::kGauge ? metric.gauge : metric.counter) = value;
    families.push_back(MetricFamily{name, cell->help, cell->kind, {metric}});
  }
  return families;
}

Registry& DefaultRegistry() {
  static Registry registry;
  return registry;
}

std::string ExpositionText(std::span<const MetricFamily> families) {
  std::string out;
  for (const MetricFamily& family : families) {
    if (!family.help.empty()) {
      out += "# HELP " + family.name + " ";
      AppendEscapedHelp(out, family.help);
      out += '\n';
    }
    out += "# TYPE " + family.name + " ";
    out.append(KindName(family.kind));
    out += '\n';
    for (const Metric& metric : family.metrics) {
      out += family.name + " ";
      // The family's kind selects the part to print; a metric lacking that part prints as 0.
      AppendValue(out, family.kind == Kind::kGauge ? metric.GaugeValue() : metric.CounterValue());
      out += '\n';
    }
  }
  return out;
}

}  // namespace lcc::metrics
