// Identifiers (the 32-byte ID, the 20-byte ShortID and NodeID) with their text and JSON forms,
// and the test generators. All are plain values. The generators are safe from any number of
// threads: each call takes its own value of one relaxed atomic counter, so values are distinct
// but impose no order on other memory. Nothing else here is shared.

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors/error.h"

namespace lcc::ids {

inline constexpr int IDLen = 32;
inline constexpr int NumBits = 256;
inline constexpr int BitsPerByte = 8;

inline const Error errMissingQuotes = errors::New("first and last characters should be quotes");

// A block identifier: 32 raw bytes, compared byte for byte.
struct ID {
  std::array<std::uint8_t, IDLen> bytes{};

  // SHA-256 of the values (8 bytes each, most significant first) followed by this identifier.
  ID Prefix(std::initializer_list<std::uint64_t> values = {}) const noexcept;
  // SHA-256 of this identifier followed by the values (4 bytes each, most significant first).
  ID Append(std::initializer_list<std::uint32_t> values = {}) const noexcept;
  ID XOR(const ID& other) const noexcept;
  // Bit i (i < NumBits) counted from the least significant bit of the first byte; 0 past the end.
  int Bit(unsigned i) const noexcept;
  // -1, 0 or 1 as the bytes compare lexicographically.
  int Compare(const ID& other) const noexcept;
  bool IsZero() const noexcept;
  std::string Hex() const;
  // The checksummed base-58 text.
  std::string String() const;
  Result<std::string> MarshalText() const;
  Result<std::string> MarshalJSON() const;
  // Reads the quoted checksummed text; "null" keeps the value. A text that is not quoted or
  // not checksummed base 58 keeps the value too; a payload of the wrong length leaves Empty,
  // and so does a text of the alphabet too long to hold one (over 100 characters), which is
  // refused before its conversion.
  Error UnmarshalJSON(std::string_view data);
  // The same as UnmarshalJSON, quotes included.
  Error UnmarshalText(std::string_view text);

  // memcmp's answer compared with 0 compiles to four word compares; std::array's defaulted ==
  // calls memcmp for an order it drops (g++ 12), on every hash-map lookup that finds its key.
  // NodeID and ShortID keep theirs: with them too, the code landed where the concurrent
  // benchmark runs 30% slower, a layout effect not yet understood (docs/concurrency.md).
  friend bool operator==(const ID& a, const ID& b) noexcept {
    return std::memcmp(a.bytes.data(), b.bytes.data(), IDLen) == 0;
  }

  // Every byte counts, through four word mixes, which cost less than hashing the 32 bytes as
  // one block; unlike folding the words into one first, identifiers whose words are only
  // swapped or repeated do not collide.
  template <typename H>
  friend H AbslHashValue(H h, const ID& id) {
    std::uint64_t w[4];
    std::memcpy(w, id.bytes.data(), sizeof w);
    return H::combine(std::move(h), w[0], w[1], w[2], w[3]);
  }
};

inline constexpr ID Empty{};

inline constexpr int ShortIDLen = 20;
inline constexpr int NodeIDLen = 20;

struct ShortID {
  std::array<std::uint8_t, ShortIDLen> bytes{};

  friend bool operator==(const ShortID&, const ShortID&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ShortID& id) {
    return H::combine_contiguous(std::move(h), id.bytes.data(), id.bytes.size());
  }
};

// A node identifier, made from a ShortID byte for byte.
struct NodeID {
  std::array<std::uint8_t, NodeIDLen> bytes{};

  friend bool operator==(const NodeID&, const NodeID&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const NodeID& id) {
    std::uint64_t w[2];
    std::uint32_t t;
    std::memcpy(w, id.bytes.data(), sizeof w);
    std::memcpy(&t, id.bytes.data() + sizeof w, sizeof t);
    return H::combine(std::move(h), w[0], w[1], t);
  }
};

// Exactly 32 (20) bytes, else the zero value and an error wrapping hashing::ErrInvalidHashLen.
Result<ID> ToID(std::span<const std::uint8_t> bytes);
Result<ShortID> ToShortID(std::span<const std::uint8_t> bytes);

// The counter behind the test generators; each call of a generator takes the next value.
inline constinit std::atomic<std::uint64_t> offset{0};

ID GenerateTestID() noexcept;
ShortID GenerateTestShortID() noexcept;
NodeID GenerateTestNodeID() noexcept;

// Identifiers print as their checksummed text, so that test failures read well.
std::ostream& operator<<(std::ostream& os, const ID& id);
std::ostream& operator<<(std::ostream& os, const ShortID& id);
std::ostream& operator<<(std::ostream& os, const NodeID& id);

}  // namespace lcc::ids
