#include "crypto/hashing/hashing.h"

#include <algorithm>
#include <string>

// The low-level digest interface has no per-call algorithm look-up or context allocation,
// which the EVP interface of OpenSSL 3 has; it is deprecated there but fully supported.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace lcc::hashing {

namespace {

template <std::size_t N>
Result<std::array<std::uint8_t, N>> ToArray(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> out{};
  if (bytes.size() != N) {
    const std::string detail =
        "expected " + std::to_string(N) + " bytes but got " + std::to_string(bytes.size());
    return {out, errors::Join({ErrInvalidHashLen, detail})};
  }
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return {out, Error{}};
}

}  // namespace

Hash256 ComputeHash256Array(std::span<const std::uint8_t> buf) noexcept {
  // Building the one padded block by hand for short inputs and calling SHA256_Transform saves
  // too little of the compression itself to be worth a second code path.
  Hash256 out;
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, buf.data(), buf.size());
  SHA256_Final(out.data(), &ctx);
  return out;
}

std::vector<std::uint8_t> Checksum(std::span<const std::uint8_t> bytes, std::size_t length) {
  const Hash256 hash = ComputeHash256Array(bytes);
  const std::size_t n = std::min(length, HashLen);
  return {hash.end() - n, hash.end()};
}

Result<Hash256> ToHash256(std::span<const std::uint8_t> bytes) { return ToArray<HashLen>(bytes); }

Result<Hash160> ToHash160(std::span<const std::uint8_t> bytes) { return ToArray<AddrLen>(bytes); }

}  // namespace lcc::hashing
