#include "platform/base58/base58.h"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>

namespace lcc::base58 {

namespace {

// Digits are moved five at a time through 32-bit limbs when encoding (58^5 < 2^32, so the
// division by it is a multiplication) and ten at a time into 64-bit limbs when decoding
// (58^10 < 2^64). The work still grows with the square of the length, as any schoolbook
// base conversion does, but with one limb operation per five or ten digits.
constexpr std::uint32_t kPow58x5 = 58u * 58 * 58 * 58 * 58;
constexpr int kDecodeChunk = 10;

constexpr std::array<std::uint64_t, kDecodeChunk + 1> kPowers = [] {
  std::array<std::uint64_t, kDecodeChunk + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kDecodeChunk; ++i) p[i] = p[i - 1] * 58;
  return p;
}();

constexpr std::int8_t kNoDigit = -1;
constexpr std::array<std::int8_t, 256> kDigitOf = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(kNoDigit);
  for (std::size_t i = 0; i < Alphabet.size(); ++i) {
    t[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}();

// Limbs on the stack for identifier-sized inputs, one heap block for longer ones.
template <typename T, std::size_t N>
class Scratch {
 public:
  explicit Scratch(std::size_t n) : data_(n <= N ? stack_ : (heap_ = std::make_unique<T[]>(n)).get()) {}
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  T stack_[N];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

std::string Quote(unsigned char c) {
  if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') return {'\'', static_cast<char>(c), '\''};
  static constexpr char kHex[] = "0123456789abcdef";
  if (c == '\'' || c == '\\') return {'\'', '\\', static_cast<char>(c), '\''};
  return {'\'', '\\', 'x', kHex[c >> 4], kHex[c & 0xf], '\''};
}

}  // namespace

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  const std::span<const std::uint8_t> rest = bytes.subspan(zeros);

  // Big-endian 32-bit limbs; the first one takes the bytes left over by the others.
  const std::size_t nlimbs = (rest.size() + 3) / 4;
  Scratch<std::uint32_t, 16> limbs(nlimbs);
  std::size_t pos = 0;
  const std::size_t head = rest.size() % 4 == 0 ? 4 : rest.size() % 4;
  for (std::size_t i = 0; i < nlimbs; ++i) {
    std::uint32_t limb = 0;
    for (std::size_t k = 0, n = i == 0 ? head : 4; k < n; ++k) limb = limb << 8 | rest[pos++];
    limbs[i] = limb;
  }

  // 8 / log2(58) < 1.366 digits per byte, rounded up to whole groups of five.
  const std::size_t maxDigits = (rest.size() * 1366 / 1000 + 1 + 4) / 5 * 5;
  std::string out(zeros + maxDigits, '1');
  std::size_t end = out.size();
  std::size_t first = 0;
  while (first < nlimbs) {
    std::uint64_t rem = 0;
    for (std::size_t i = first; i < nlimbs; ++i) {
      const std::uint64_t t = rem << 32 | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(t / kPow58x5);
      rem = t % kPow58x5;
    }
    while (first < nlimbs && limbs[first] == 0) ++first;
    for (int k = 0; k < 5; ++k) {
      out[--end] = Alphabet[rem % 58];
      rem /= 58;
    }
  }
  // The last group may start with zero digits, which the number does not have.
  while (end < out.size() && out[end] == '1') ++end;
  out.erase(0, end - zeros);
  return out;
}

std::pair<std::vector<std::uint8_t>, Error> Decode(std::string_view text) {
  if (text.empty()) return {{}, ErrZeroLength};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kDigitOf[c] == kNoDigit) {
      return {{},
              errors::Wrap(ErrInvalidCharacter.Message() + " " + Quote(c) + " at index " +
                               std::to_string(i),
                           {ErrInvalidCharacter})};
    }
  }
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == Alphabet[0]) ++zeros;
  const std::string_view digits = text.substr(zeros);

  // Little-endian 64-bit limbs; a digit carries less than 6 bits.
  Scratch<std::uint64_t, 8> limbs(digits.size() * 6 / 64 + 1);
  std::size_t used = 0;
  std::size_t i = 0;
  std::size_t chunk = digits.size() % kDecodeChunk == 0 ? kDecodeChunk : digits.size() % kDecodeChunk;
  while (i < digits.size()) {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < chunk; ++k) {
      carry = carry * 58 + static_cast<std::uint64_t>(kDigitOf[static_cast<unsigned char>(digits[i + k])]);
    }
    const std::uint64_t mul = kPowers[chunk];
    for (std::size_t j = 0; j < used; ++j) {
      const unsigned __int128 t = static_cast<unsigned __int128>(limbs[j]) * mul + carry;
      limbs[j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0) limbs[used++] = carry;
    i += chunk;
    chunk = kDecodeChunk;
  }

  const std::size_t topBytes = used == 0 ? 0 : (71 - std::countl_zero(limbs[used - 1])) / 8;
  const std::size_t numBytes = used == 0 ? 0 : (used - 1) * 8 + topBytes;
  std::vector<std::uint8_t> out(zeros + numBytes);
  std::size_t at = out.size();
  for (std::size_t j = 0; j < used; ++j) {
    std::uint64_t limb = limbs[j];
    for (std::size_t k = 0, n = j + 1 == used ? topBytes : 8; k < n; ++k, limb >>= 8) {
      out[--at] = static_cast<std::uint8_t>(limb);
    }
  }
  return {std::move(out), Error{}};
}

}  // namespace lcc::base58
