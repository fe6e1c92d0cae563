#include "crypto/hashing/hashing.h"

// The low-level digest interface has no per-call algorithm look-up or context allocation,
// which the EVP interface of OpenSSL 3 has; it is deprecated there but fully supported.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace lcc::hashing {

Hash256 ComputeHash256Array(std::span<const std::uint8_t> buf) noexcept {
  Hash256 out;
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, buf.data(), buf.size());
  SHA256_Final(out.data(), &ctx);
  return out;
}

}  // namespace lcc::hashing
