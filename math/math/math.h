// Arithmetic helpers: a logarithm constant and 64-bit sums and differences that wrap.
// Compile-time and stateless, safe from any thread.

#pragma once

#include <cstdint>
#include <numbers>

namespace lcc::math {

// Converts a natural logarithm into base 2 by multiplication: ln 2.
inline constexpr double convertEToBase2 = std::numbers::ln2;

// Signed 64-bit sums and differences that wrap on overflow, as two's complement does, instead
// of being undefined: counts and tallies are not guarded against overflow.
constexpr std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t WrappingSub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace lcc::math
