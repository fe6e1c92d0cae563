#include "platform/base58/base58.h"

#include <absl/container/inlined_vector.h>

#include <array>
#include <bit>
#include <cstddef>

#include "platform/check/check.h"
#include "platform/endian/endian.h"

namespace lcc::base58 {

namespace {

// Both directions work on 64-bit limbs in which a number is held in base 58^10 (< 2^64), so
// that one limb operation moves ten digits. The work still grows with the square of the
// length, as any schoolbook base conversion does, but with a small constant.
using Uint128 = unsigned __int128;

constexpr int kDigitsPerLimb = 10;
constexpr std::uint64_t kPow58x5 = 58ull * 58 * 58 * 58 * 58;
constexpr std::uint64_t kPow58x10 = kPow58x5 * kPow58x5;

// Division of a two-limb number by 58^10 through a precomputed reciprocal (Möller and
// Granlund, "Improved division by invariant integers", 2011), where the compiler would call a
// library routine and a hardware divide for every 128-bit division.
constexpr int kShift = std::countl_zero(kPow58x10);
constexpr std::uint64_t kDivisor = kPow58x10 << kShift;  // top bit set
constexpr std::uint64_t kReciprocal = static_cast<std::uint64_t>(~Uint128{0} / kDivisor);

// (hi * 2^64 + lo) / 58^10 for hi < 58^10; the remainder goes to rem.
inline std::uint64_t DivPow58x10(std::uint64_t hi, std::uint64_t lo, std::uint64_t& rem) noexcept {
  const std::uint64_t u1 = hi << kShift | lo >> (64 - kShift);
  const std::uint64_t u0 = lo << kShift;
  Uint128 q = static_cast<Uint128>(kReciprocal) * u1;
  q += static_cast<Uint128>(u1 + 1) << 64 | u0;
  auto q1 = static_cast<std::uint64_t>(q >> 64);
  const auto q0 = static_cast<std::uint64_t>(q);
  std::uint64_t r = u0 - q1 * kDivisor;
  if (r > q0) {
    --q1;
    r += kDivisor;
  }
  if (r >= kDivisor) [[unlikely]] {
    ++q1;
    r -= kDivisor;
  }
  rem = r >> kShift;
  return q1;
}

constexpr std::int8_t kNoDigit = -1;
constexpr std::array<std::int8_t, 256> kDigitOf = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(kNoDigit);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}();

// Limbs on the stack for identifier-sized inputs, one heap block for longer ones. The loops
// index them through a plain pointer: a store to a limb may alias the vector's own size word,
// so indexing the vector itself reloads that word at every access (measured 5-20% slower).
template <std::size_t N>
using Limbs = absl::InlinedVector<std::uint64_t, N>;

// The ten digits of a limb, written to the ten characters before end. Two five-digit halves
// make two short dependency chains instead of one long one.
inline void PutDigits(std::uint64_t limb, char* end) noexcept {
  auto hi = static_cast<std::uint32_t>(limb / kPow58x5);
  auto lo = static_cast<std::uint32_t>(limb % kPow58x5);
  for (int k = 1; k <= 5; ++k) {
    end[-k] = kAlphabet[lo % 58];
    lo /= 58;
    end[-5 - k] = kAlphabet[hi % 58];
    hi /= 58;
  }
}

// The value of five digits; seen collects the table entries, so that a character outside the
// alphabet leaves it negative.
inline std::uint64_t FiveDigits(const unsigned char* p, std::int8_t& seen) noexcept {
  std::uint64_t v = 0;
  for (int k = 0; k < 5; ++k) {
    seen = static_cast<std::int8_t>(seen | kDigitOf[p[k]]);
    v = v * 58 + static_cast<std::uint64_t>(kDigitOf[p[k]]);
  }
  return v;
}

std::string Quote(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (c == '\'' || c == '\\') return {'\'', '\\', static_cast<char>(c), '\''};
  if (c >= 0x20 && c < 0x7f) return {'\'', static_cast<char>(c), '\''};
  return {'\'', '\\', 'x', kHex[c >> 4], kHex[c & 0xf], '\''};
}

}  // namespace

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  const std::span<const std::uint8_t> rest = bytes.subspan(zeros);

  // 8 / log2(58) < 1.37 digits per byte; a limb holds ten; the last step may add two.
  Limbs<16> storage(rest.size() * 137 / 100 / kDigitsPerLimb + 3);
  std::uint64_t* const limbs = storage.data();
  std::size_t used = 0;
  // The number is read eight bytes at a time, most significant first, after a first group
  // of what the others leave over.
  const std::size_t head = rest.size() % 8;
  std::uint64_t top = 0;
  for (std::size_t k = 0; k < head; ++k) top = top << 8 | rest[k];
  for (; top != 0; top /= kPow58x10) limbs[used++] = top % kPow58x10;
  for (std::size_t pos = head; pos < rest.size(); pos += 8) {
    // limbs = limbs * 2^64 + the next eight bytes.
    auto carry = endian::GetBig<std::uint64_t>(rest.data() + pos);
    for (std::size_t j = 0; j < used; ++j) carry = DivPow58x10(limbs[j], carry, limbs[j]);
    for (; carry != 0; carry /= kPow58x10) limbs[used++] = carry % kPow58x10;
  }
  LCC_CHECK(used <= storage.size());

  std::string out(zeros + used * kDigitsPerLimb, kAlphabet[0]);
  for (std::size_t j = 0; j < used; ++j)
    PutDigits(limbs[j], out.data() + out.size() - j * kDigitsPerLimb);
  // The top limb may have fewer than ten digits: drop its leading zero digits.
  std::size_t first = zeros;
  while (first < out.size() && out[first] == kAlphabet[0]) ++first;
  out.erase(zeros, first - zeros);
  return out;
}

Error Validate(std::string_view text) {
  if (text.empty()) return ErrZeroLength;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size() && kDigitOf[p[i]] != kNoDigit) ++i;
  if (i == text.size()) return {};
  return errors::Wrap(
      ErrInvalidCharacter.Message() + " " + Quote(p[i]) + " at index " + std::to_string(i),
      {ErrInvalidCharacter});
}

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  // A short text is checked as it is converted, which costs least; a long one first, as its
  // conversion costs the square of its length and the check only one read.
  constexpr std::size_t kCheckFirst = 1024;
  if (text.empty() || text.size() > kCheckFirst) {
    if (Error err = Validate(text)) return {{}, std::move(err)};
  }
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == kAlphabet[0]) ++zeros;
  const std::string_view digits = text.substr(zeros);
  const auto* p = reinterpret_cast<const unsigned char*>(digits.data());

  // Little-endian limbs in base 2^64. Characters are checked as they are read: only one
  // outside the alphabet has the sign bit set in the table. Until the check at the end, a
  // limb per group of ten digits is room enough whatever the characters were.
  Limbs<8> storage(digits.size() / kDigitsPerLimb + 1);
  std::uint64_t* const limbs = storage.data();
  std::size_t used = 0;
  std::int8_t seen = 0;
  // The first group takes the digits left over by the groups of ten.
  const std::size_t head = digits.size() % kDigitsPerLimb;
  std::uint64_t first = 0;
  for (std::size_t k = 0; k < head; ++k) {
    seen = static_cast<std::int8_t>(seen | kDigitOf[p[k]]);
    first = first * 58 + static_cast<std::uint64_t>(kDigitOf[p[k]]);
  }
  if (first != 0) limbs[used++] = first;
  for (std::size_t i = head; i < digits.size(); i += kDigitsPerLimb) {
    // limbs = limbs * 58^10 + the next ten digits.
    std::uint64_t carry = FiveDigits(p + i, seen) * kPow58x5 + FiveDigits(p + i + 5, seen);
    for (std::size_t j = 0; j < used; ++j) {
      const Uint128 t = static_cast<Uint128>(limbs[j]) * kPow58x10 + carry;
      limbs[j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0) limbs[used++] = carry;
  }
  LCC_CHECK(used <= storage.size());
  if (seen < 0) [[unlikely]]
    return {{}, Validate(text)};

  const std::size_t topBytes = used == 0 ? 0 : (71 - std::countl_zero(limbs[used - 1])) / 8;
  const std::size_t numBytes = used == 0 ? 0 : (used - 1) * 8 + topBytes;
  std::vector<std::uint8_t> out(zeros + numBytes);
  std::uint8_t* at = out.data() + out.size();
  for (std::size_t j = 0; j + 1 < used; ++j) {
    at -= 8;
    endian::PutBig(at, limbs[j]);
  }
  for (std::uint64_t top = used == 0 ? 0 : limbs[used - 1]; top != 0; top >>= 8) {
    *--at = static_cast<std::uint8_t>(top);
  }
  LCC_CHECK(at == out.data() + zeros);  // the limbs filled exactly the bytes after the zeros
  return {std::move(out), Error{}};
}

}  // namespace lcc::base58
