#pragma once

#include <absl/container/flat_hash_map.h>

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ids/id.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace lcc::chain {

// Consensus parameters; carried as configuration, read by nothing.
struct Parameters {
  std::int64_t K = 0;
  std::int64_t AlphaPreference = 0;
  std::int64_t AlphaConfidence = 0;
  std::int64_t Beta = 0;
  std::int64_t ConcurrentRepolls = 0;
  std::int64_t OptimalProcessing = 0;
  std::int64_t MaxOutstandingItems = 0;
  std::chrono::nanoseconds MaxItemProcessingTime{0};
};

// The health report's concrete kind: text keys to values of any kind.
using HealthMap = absl::flat_hash_map<std::string, std::any>;

// The engine surface of the chain package: a life cycle, a health report and block requests.
// It keeps one flag, holds no blocks and never fails.
class Transitive {
 public:
  // Set by Start. Same-package code (the benchmark engine's reset) clears it directly.
  bool bootstrapped = false;

  Error Start(const context::Context&, std::uint32_t /*requestID*/) noexcept {
    bootstrapped = true;
    return {};
  }
  Error Stop(const context::Context&) noexcept { return {}; }
  // A new map {"healthy": true} on every call, whatever the flag; the caller owns it.
  std::pair<std::any, Error> HealthCheck(const context::Context& ctx) const;
  bool IsBootstrapped() const noexcept { return bootstrapped; }
  // The engine holds no blocks: the request has no effect.
  Error GetBlock(const context::Context&, const ids::NodeID&, const ids::ID&,
                 std::uint32_t /*requestID*/) const noexcept {
    return {};
  }
};

std::unique_ptr<Transitive> New();

}  // namespace lcc::chain
