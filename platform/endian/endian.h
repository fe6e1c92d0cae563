// Unsigned integers written to and read from bytes most significant first, whatever the
// machine's order: one load or store and a byte swap.
// Plain functions over caller-owned bytes, safe from any thread.

#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace lcc::endian {

namespace internal {

template <std::unsigned_integral T>
constexpr T ToBig(T v) noexcept {
  if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
    return v;
  } else if constexpr (sizeof(T) == 2) {
    return __builtin_bswap16(v);
  } else if constexpr (sizeof(T) == 4) {
    return __builtin_bswap32(v);
  } else {
    static_assert(sizeof(T) == 8);
    return __builtin_bswap64(v);
  }
}

}  // namespace internal

// Writes the sizeof(T) bytes of v at out.
template <std::unsigned_integral T>
inline void PutBig(std::uint8_t* out, T v) noexcept {
  v = internal::ToBig(v);
  std::memcpy(out, &v, sizeof v);
}

// Reads sizeof(T) bytes at in.
template <std::unsigned_integral T>
inline T GetBig(const std::uint8_t* in) noexcept {
  T v;
  std::memcpy(&v, in, sizeof v);
  return internal::ToBig(v);
}

}  // namespace lcc::endian
