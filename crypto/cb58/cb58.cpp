/*
 * Encode appends the last four bytes of the payload's SHA-256 digest and writes the whole in base
 * 58. Decode goes the other way: it recomputes that tail over all but the last four bytes,
 * compares, and only then strips them. Both take the tail from WriteChecksum, so they cannot
 * differ on it.
 */
#include "crypto/cb58/cb58.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "crypto/hashing/hashing.h"
#include "platform/base58/base58.h"

namespace lcc::cb58 {

namespace {

constexpr std::size_t kMaxPayload = std::numeric_limits<std::int32_t>::max() - checksumLen;

// hashing::Checksum(payload, checksumLen), without its heap result.
void WriteChecksum(std::span<const std::uint8_t> payload, std::uint8_t* out) noexcept {
  const hashing::Hash256 hash = hashing::ComputeHash256Array(payload);
  std::memcpy(out, hash.data() + hashing::HashLen - checksumLen, checksumLen);
}

}  // namespace

Error CheckEncodable(std::size_t n) noexcept {
  return n > kMaxPayload ? errEncodingOverFlow : Error{};
}

Result<std::string> Encode(std::span<const std::uint8_t> payload) {
  if (Error err = CheckEncodable(payload.size())) return {std::string{}, err};
  // Identifiers and other short payloads stay off the heap.
  constexpr std::size_t kInline = 64;
  // The inline capacity includes the checksum, so growing a 64-byte payload to 68 bytes below
  // still allocates nothing.
  absl::InlinedVector<std::uint8_t, kInline + checksumLen> buf(payload.begin(), payload.end());
  buf.resize(payload.size() + checksumLen);
  WriteChecksum(payload, buf.data() + payload.size());
  return {base58::Encode(buf), Error{}};
}

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  auto [decoded, err] = base58::Decode(text);
  if (err) return {{}, errors::Join({ErrBase58Decoding, err})};
  // Must come before the subtraction: with three decoded bytes, 3 - 4 would wrap to a huge
  // unsigned length.
  if (decoded.size() < checksumLen) return {{}, ErrMissingChecksum};
  const std::size_t n = decoded.size() - checksumLen;
  std::uint8_t want[checksumLen];
  WriteChecksum({decoded.data(), n}, want);
  if (!std::equal(want, want + checksumLen, decoded.data() + n)) return {{}, ErrBadChecksum};
  decoded.resize(n);
  return {std::move(decoded), Error{}};
}

}  // namespace lcc::cb58
