// The engine surface, its parameters and its health report. New gives the caller sole ownership
// of an engine, and each report belongs to its holder. Once Start has returned, HealthCheck,
// GetBlock and IsBootstrapped may run on several threads at once; Start, Stop and direct writes
// of the flag need the engine to themselves.

#pragma once

#include <absl/container/flat_hash_map.h>

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ids/id.h"
#include "platform/check/check.h"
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

// The health report's concrete kind: a hash map from text keys to values of any kind, with
// value semantics. Every report starts out sharing one immutable map and copies it on its
// first change, so that a new report costs no allocation while each holder still owns an
// independent map. It is one pointer wide, so that std::any holds it without allocating.
class HealthMap {
 public:
  using Map = absl::flat_hash_map<std::string, std::any>;
  using const_iterator = Map::const_iterator;

  HealthMap() noexcept : rep_(emptyRep) {}
  // {"healthy": true}, the value a boolean.
  static HealthMap Healthy() noexcept { return HealthMap(healthyRep); }

  HealthMap(const HealthMap& other) : rep_(other.Shared() ? other.rep_ : new Map(*other.rep_)) {}
  HealthMap(HealthMap&& other) noexcept : rep_(other.rep_) { other.rep_ = emptyRep; }
  HealthMap& operator=(HealthMap other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~HealthMap() {
    if (!Shared()) delete rep_;
  }

  std::size_t size() const noexcept { return rep_->size(); }
  bool empty() const noexcept { return rep_->empty(); }
  const_iterator begin() const noexcept { return rep_->begin(); }
  const_iterator end() const noexcept { return rep_->end(); }
  const_iterator find(std::string_view key) const { return rep_->find(Key(key)); }
  bool contains(std::string_view key) const { return rep_->contains(Key(key)); }
  // The value under key, which must be there.
  const std::any& at(std::string_view key) const {
    const auto it = rep_->find(Key(key));
    LCC_CHECK(it != rep_->end());
    return it->second;
  }

  // Changes copy a shared map first.
  std::any& operator[](std::string_view key) { return Own()[std::string(key)]; }
  void clear() noexcept;

 private:
  explicit HealthMap(const Map* rep) noexcept : rep_(rep) {}
  // The map's own text view, for look-ups without a std::string.
  static absl::string_view Key(std::string_view k) noexcept { return {k.data(), k.size()}; }
  bool Shared() const noexcept { return rep_ == emptyRep || rep_ == healthyRep; }
  Map& Own();

  // The shared maps, made at start-up and never destroyed.
  static const Map* const emptyRep;
  static const Map* const healthyRep;

  const Map* rep_;  // owned unless Shared()
};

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
  // A new map {"healthy": true} (a HealthMap) on every call, whatever the flag; the caller
  // owns it.
  // Built in place (moving a std::any costs a call through its manager), and inline, so that
  // a report costs the caller no call either.
  Result<std::any> HealthCheck(const context::Context&) const {
    return {std::any(std::in_place_type<HealthMap>, HealthMap::Healthy()), Error{}};
  }
  bool IsBootstrapped() const noexcept { return bootstrapped; }
  // The engine holds no blocks: the request has no effect.
  Error GetBlock(const context::Context&, const ids::NodeID&, const ids::ID&,
                 std::uint32_t /*requestID*/) const noexcept {
    return {};
  }
};

std::unique_ptr<Transitive> New();

}  // namespace lcc::chain
