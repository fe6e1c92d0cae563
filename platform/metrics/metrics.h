// Gauges, counters and the registries that gather them. Every operation here may run on several
// threads at once; gathered families are copies that belong to the caller.

#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::metrics {

// Wrapped by the error of a registration whose name the registry already holds.
inline const Error ErrAlreadyRegistered = errors::New("metric already registered");
// Wrapped by the error of a registration whose name the text format cannot carry.
inline const Error ErrInvalidName = errors::New("invalid metric name");

enum class Kind { kCounter, kGauge };

// "counter" or "gauge", as the text format's TYPE line names the kind.
std::string_view KindName(Kind kind) noexcept;

// What a metric is made from: its name and its help text.
struct Opts {
  std::string Name;
  std::string Help;
};

namespace internal {
// One metric's description and value. Handles and the registries holding the metric share it,
// so a registered metric outlives the handles it was made with.
struct Cell {
  std::string name;
  std::string help;
  Kind kind;
  std::atomic<double> value{0};
};
}  // namespace internal

// A value that can go up and down. Copies are handles to the same metric; updates are
// lock-free.
class Gauge {
 public:
  explicit Gauge(Opts opts);

  void Inc() noexcept { cell_->value.fetch_add(1, std::memory_order_relaxed); }
  void Dec() noexcept { cell_->value.fetch_sub(1, std::memory_order_relaxed); }
  double Value() const noexcept { return cell_->value.load(std::memory_order_relaxed); }
  const std::string& Name() const noexcept { return cell_->name; }

 private:
  friend class Registry;
  std::shared_ptr<internal::Cell> cell_;
};

// A value that only goes up. Copies are handles to the same metric; updates are lock-free.
class Counter {
 public:
  explicit Counter(Opts opts);

  void Inc() noexcept { cell_->value.fetch_add(1, std::memory_order_relaxed); }
  double Value() const noexcept { return cell_->value.load(std::memory_order_relaxed); }
  const std::string& Name() const noexcept { return cell_->name; }

 private:
  friend class Registry;
  std::shared_ptr<internal::Cell> cell_;
};

// One gathered metric: the part of its kind carries its value, the other part is absent.
struct Metric {
  std::optional<double> gauge;
  std::optional<double> counter;

  // An absent part reads as 0.
  double GaugeValue() const noexcept { return gauge.value_or(0); }
  double CounterValue() const noexcept { return counter.value_or(0); }
};

// The metrics of one name, as a gather found them.
struct MetricFamily {
  std::string name;
  std::string help;
  Kind kind;
  std::vector<Metric> metrics;
};

// Holds metrics by name, at most one per name whatever its kind. Registration and gathering
// take the registry's lock; the metrics themselves are updated without it.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Refuses a name the registry already holds (whatever the kinds or help texts), and a name
  // outside [a-zA-Z_:][a-zA-Z0-9_:]*, with an error; a refusal leaves the registry as it was.
  // Registrations are never withdrawn.
  Error Register(const Gauge& gauge) { return Add(gauge.cell_); }
  Error Register(const Counter& counter) { return Add(counter.cell_); }

  // Every registered metric with its current value, one family per name, sorted by name.
  // Gathering cannot fail: the registry never holds two metrics of one name.
  std::vector<MetricFamily> Gather() const;

 private:
  Error Add(const std::shared_ptr<internal::Cell>& cell);

  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const internal::Cell>, std::less<>> byName_;
};

// The process-wide registry: made on first use, it keeps its registrations until the process
// ends.
Registry& DefaultRegistry();

// The plain-text exposition format: per family a HELP line (when it has a help text, with
// backslashes and line breaks escaped), a TYPE line and one "name value" line per metric.
std::string ExpositionText(std::span<const MetricFamily> families);

}  // namespace lcc::metrics
