// The metric package's start-up state, which nothing in this system reads: the kinds of metric
// value and the table of known families. Init makes the table once, on whichever thread calls it
// first; it is read-only afterwards.

#pragma once

#include <absl/container/flat_hash_map.h>

#include <memory>
#include <string>

namespace lcc::metric {

// The kinds of metric value of the metrics registry.
inline constexpr int CounterValue = 1;
inline constexpr int GaugeValue = 2;
inline constexpr int UntypedValue = 3;

// Label name to label value.
using Labels = absl::flat_hash_map<std::string, std::string>;

// The metrics this package knows, by name, one table per kind of value (name to help text).
struct Families {
  std::string prefix;  // prepended to every name; empty
  absl::flat_hash_map<std::string, std::string> counters;
  absl::flat_hash_map<std::string, std::string> gauges;
  absl::flat_hash_map<std::string, std::string> untyped;
};

// Made at start-up (Init), with three empty tables.
inline std::unique_ptr<Families> knownFamilies;

// Sets this package's start-up state, once.
void Init();

}  // namespace lcc::metric
