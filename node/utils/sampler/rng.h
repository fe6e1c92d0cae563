// The sampler package's random source and its process-wide instance, which Init makes once, on
// whichever thread calls it first. The generator does not lock itself; nothing in this system
// draws from it.

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace lcc::sampler {

// The published 32-bit Mersenne Twister as a source of unsigned 64-bit numbers, each made of
// two consecutive outputs (the first in the high half).
class MT19937Source {
 public:
  // Seeds with the low 32 bits of seed as the first state word.
  explicit MT19937Source(std::uint64_t seed) : gen_(static_cast<std::uint32_t>(seed)) {}

  std::uint64_t Uint64() {
    const std::uint64_t hi = gen_();
    return hi << 32 | gen_();
  }

 private:
  std::mt19937 gen_;
};

// A random source with the lock its users take around it.
struct rng {
  std::mutex lock;
  MT19937Source source;  // a member cannot share its class's name
};

// A new rng seeded with the current time in nanoseconds since the Unix epoch.
std::unique_ptr<rng> newRNG();

// Made at start-up (Init).
inline std::unique_ptr<rng> globalRNG;

// Sets this package's start-up state, once.
void Init();

}  // namespace lcc::sampler
