#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lcc::hashing {

inline constexpr std::size_t HashLen = 32;
inline constexpr std::size_t AddrLen = 20;

using Hash256 = std::array<std::uint8_t, HashLen>;
using Hash160 = std::array<std::uint8_t, AddrLen>;

// SHA-256 of the bytes.
Hash256 ComputeHash256Array(std::span<const std::uint8_t> buf) noexcept;

}  // namespace lcc::hashing
