// SHA-256 digests and fixed-length digest arrays. Stateless: every call may run on any number of
// threads at once (the digest context lives on the caller's stack).

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::hashing {

inline constexpr std::size_t HashLen = 32;
inline constexpr std::size_t AddrLen = 20;

using Hash256 = std::array<std::uint8_t, HashLen>;
using Hash160 = std::array<std::uint8_t, AddrLen>;

inline const Error ErrInvalidHashLen = errors::New("invalid hash length");

// SHA-256 of the bytes.
Hash256 ComputeHash256Array(std::span<const std::uint8_t> buf) noexcept;

// The last length bytes of the SHA-256 of the bytes; a length over HashLen gives the whole digest.
std::vector<std::uint8_t> Checksum(std::span<const std::uint8_t> bytes, std::size_t length);

// Exactly HashLen (AddrLen) bytes copied into an array; any other length gives the zero array
// and an error wrapping ErrInvalidHashLen that names the length given.
Result<Hash256> ToHash256(std::span<const std::uint8_t> bytes);
Result<Hash160> ToHash160(std::span<const std::uint8_t> bytes);

}  // namespace lcc::hashing
