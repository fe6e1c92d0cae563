// The byte packer and its first-error record. A Packer owns its buffer; both are plain values
// without locks, used by one thread at a time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::wrappers {

inline constexpr int ByteLen = 1;
inline constexpr int ShortLen = 2;
inline constexpr int IntLen = 4;
inline constexpr int LongLen = 8;
inline constexpr int BoolLen = 1;
inline constexpr int MaxStringLen = 65535;

inline const Error ErrInsufficientLength = errors::New("packer has insufficient length for input");

// Holds the first error recorded; later ones are dropped.
struct Errs {
  Error Err;

  bool Errored() const noexcept { return static_cast<bool>(Err); }
  void Add(const Error& err) {
    if (!Err) Err = err;
  }
};

// Writes big-endian integers and raw bytes at Offset into Bytes, growing Bytes up to MaxSize.
// The first failure is recorded in Errs; every pack operation after it does nothing.
struct Packer {
  wrappers::Errs Errs{};
  std::int64_t MaxSize = 0;
  std::vector<std::uint8_t> Bytes{};
  std::int64_t Offset = 0;

  bool Errored() const noexcept { return Errs.Errored(); }

  void PackInt(std::uint32_t v);
  void PackLong(std::uint64_t v);
  // The bytes unchanged, with no length in front.
  void PackFixedBytes(std::span<const std::uint8_t> bytes);

 private:
  // Makes room for n bytes at Offset, or records ErrInsufficientLength; then whether the
  // packer may write (it has not failed, now or before).
  bool expand(std::size_t n);
};

// The size that n bytes at offset need, or nothing when offset is negative or the sum passes the
// largest signed 64-bit value: the limit apart, for a test at the limit, which no buffer reaches.
std::optional<std::int64_t> NeededSize(std::int64_t offset, std::size_t n) noexcept;

}  // namespace lcc::wrappers
