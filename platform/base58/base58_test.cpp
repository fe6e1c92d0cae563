#include "platform/base58/base58.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string_view>

#include "testing/matchers.h"

namespace lcc::base58 {
namespace {

using testkit::ErrorIs;

// Takes two digits at a time: "572e" gives 0x57, 0x2e. The i + 1 bound drops an odd last digit,
// and std::stoi throws on a pair with no number in it.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Byte-wise long division: slow, but plainly the definition.
std::string ReferenceEncode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  std::vector<std::uint8_t> num(bytes);
  std::size_t zeros = 0;
  while (zeros < num.size() && num[zeros] == 0) ++zeros;
  // Each pass divides the whole number by 58 in place and yields one digit, the least significant
  // first, hence the insert at the front. For 0x61 = 97 the first pass leaves 1 and remainder 39,
  // 'g'; the second leaves 0 and remainder 1, '2': "2g". start then moves past the bytes that have
  // become zero, which ends the loop once the quotient is zero.
  for (std::size_t start = zeros; start < num.size();) {
    unsigned rem = 0;
    for (std::size_t i = start; i < num.size(); ++i) {
      // rem is at most 57, so cur is at most 57 * 256 + 255 = 14847 and cur / 58 at most 255: the
      // quotient fits the byte it replaces.
      const unsigned cur = rem * 256 + num[i];
      num[i] = static_cast<std::uint8_t>(cur / 58);
      rem = cur % 58;
    }
    out.insert(out.begin(), kAlphabet[rem]);
    while (start < num.size() && num[start] == 0) ++start;
  }
  // Leading zero bytes add nothing to the number, so they are put back as ones here; a payload of
  // zero bytes alone skips the division and is just the ones.
  return std::string(zeros, '1') + out;
}

// Digit by digit from the definition: each leading '1' is a zero byte, the rest a big-endian
// number in base 58; nothing when the text is empty or holds a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> ReferenceDecode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<std::uint8_t> num;  // big-endian, no leading zero byte
  for (std::size_t i = zeros; i < text.size(); ++i) {
    const std::size_t digit = kAlphabet.find(text[i]);
    if (digit == std::string_view::npos) return std::nullopt;
    auto carry = static_cast<unsigned>(digit);
    for (auto it = num.rbegin(); it != num.rend(); ++it) {
      const unsigned cur = *it * 58u + carry;
      *it = static_cast<std::uint8_t>(cur & 0xff);
      carry = cur >> 8;
    }
    for (; carry != 0; carry >>= 8)
      num.insert(num.begin(), static_cast<std::uint8_t>(carry & 0xff));
  }
  std::vector<std::uint8_t> out(zeros, 0);
  out.insert(out.end(), num.begin(), num.end());
  return out;
}

// A payload in hex and its base-58 text. A pair is checked in both directions, save the empty one,
// which is only encoded.
struct Vector {
  std::string_view hex;
  std::string_view text;
};

// Chosen to cross the 4-byte limbs of the encoder and the 10-digit groups of the decoder.
constexpr Vector kVectors[] = {
    {"", ""},
    {"00", "1"},
    {"0000", "11"},
    {"00000000000000000000", "1111111111"},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"572e4794", "3EFU7m"},
    {"10c8511e", "Rt5zm"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"000000287fb4cd", "111233QC4"},
    {"ffffffffffffffff", "jpXCZedGfVQ"},
    {"015ac264554f0327c6", "zzzzzzzzzz1"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "2wkBET2rRgE8pahuaczxKbmv7ciehqsne57F9gtzf1PVd4yT9Q"},
};

TEST(Base58, KnownVectors) {
  for (const Vector& v : kVectors) {
    const std::vector<std::uint8_t> bytes = FromHex(v.hex);
    EXPECT_EQ(Encode(bytes), v.text) << v.hex;
    if (v.text.empty()) continue;  // the empty text is an error, below
    EXPECT_FALSE(Validate(v.text)) << v.text;
    auto [decoded, err] = Decode(v.text);
    EXPECT_FALSE(err) << v.text << ": " << err;
    EXPECT_EQ(decoded, bytes) << v.text;
  }
}

TEST(Base58, DecodeErrors) {
  // A megabyte is refused at the cost of reading it, wherever its bad character is.
  std::string megabyteBadFirst(1 << 20, 'z');
  megabyteBadFirst.front() = '0';
  std::string megabyteBadLast(1 << 20, 'z');
  megabyteBadLast.back() = 'O';
  struct Case {
    std::string_view text;
    Error target;
    std::string_view message;
  };
  const Case cases[] = {
      {"", ErrZeroLength, "zero length string"},
      {"0", ErrInvalidCharacter, "invalid base58 character '0' at index 0"},
      {"11O", ErrInvalidCharacter, "invalid base58 character 'O' at index 2"},
      {"abcI", ErrInvalidCharacter, "invalid base58 character 'I' at index 3"},
      {"l", ErrInvalidCharacter, "invalid base58 character 'l' at index 0"},
      {"2g ", ErrInvalidCharacter, "invalid base58 character ' ' at index 2"},
      {"2'", ErrInvalidCharacter, "invalid base58 character '\\'' at index 1"},
      {std::string_view("2\0", 2), ErrInvalidCharacter,
       "invalid base58 character '\\x00' at index 1"},
      {"\xff", ErrInvalidCharacter, "invalid base58 character '\\xff' at index 0"},
      // The last printable character is shown as it is, the control character after it not.
      {"2~", ErrInvalidCharacter, "invalid base58 character '~' at index 1"},
      {"2\x7f", ErrInvalidCharacter, "invalid base58 character '\\x7f' at index 1"},
      // The first bad character is reported, wherever the good digits end.
      {"zzzzzzzzzzzzzzzzzzzz-0", ErrInvalidCharacter, "invalid base58 character '-' at index 20"},
      {megabyteBadFirst, ErrInvalidCharacter, "invalid base58 character '0' at index 0"},
      {megabyteBadLast, ErrInvalidCharacter, "invalid base58 character 'O' at index 1048575"},
  };
  for (const Case& c : cases) {
    auto [bytes, err] = Decode(c.text);
    EXPECT_THAT(err, ErrorIs(c.target)) << c.message;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(bytes.empty()) << c.message;
    EXPECT_EQ(Validate(c.text).Message(), c.message);
  }
}

// A text is read up to the end of its view: the digits after it in memory are not its own,
// for a short text (checked as it is converted) and a long one (checked first).
TEST(Base58, ReadsNoFurtherThanTheView) {
  for (const std::size_t size : {std::size_t{2}, std::size_t{2000}}) {
    const std::string ones(size + 2, '1');
    const std::string_view view(ones.data(), size);
    SCOPED_TRACE(size);
    EXPECT_FALSE(Validate(view));
    auto [bytes, err] = Decode(view);
    ASSERT_FALSE(err);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(size, 0));
    const std::string zs(size + 2, 'z');
    EXPECT_FALSE(Validate(std::string_view(zs.data(), size)));
  }
}

// Sixteen bytes make one division of a two-limb number by 58^10, whose high limb is the first
// eight bytes: the largest high limb and the remainders at both ends, with quotient estimates
// that are one too large and one that overflows its 128 bits.
TEST(Base58, DivisionsAtTheLimbBoundsMatchTheDefinition) {
  constexpr std::uint64_t kPow = 430804206899405824;  // 58^10
  constexpr std::uint64_t kOnes = ~std::uint64_t{0};
  using Uint128 = unsigned __int128;
  const Uint128 cases[] = {
      (Uint128{kPow - 1} << 64) | kOnes,  // the largest number a division sees
      Uint128{kPow - 1} << 64,
      Uint128{kOnes} * kPow,                 // remainder zero
      Uint128{kOnes - 1} * kPow + kPow - 1,  // the largest remainder
      Uint128{kPow} << 63,
      (Uint128{1} << 64) | (kPow - 1),
      Uint128{1} << 64,
  };
  for (const Uint128 n : cases) {
    std::vector<std::uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * (15 - i)));
    const std::string text = Encode(bytes);
    ASSERT_EQ(text, ReferenceEncode(bytes));
    auto [decoded, err] = Decode(text);
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(decoded, bytes) << text;
  }
}

TEST(Base58, LongTextsRoundTrip) {
  std::mt19937 rng(1);
  // Some 6,800 digits, far more than the payloads of under 160 bytes in the random test below.
  std::vector<std::uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // Makes sure that the text begins with ones, whatever the generator gave.
  bytes[0] = bytes[1] = 0;
  const std::string text = Encode(bytes);
  ASSERT_EQ(text, ReferenceEncode(bytes));
  auto [decoded, err] = Decode(text);
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(decoded, bytes);
}

TEST(Base58, RandomPayloadsMatchDefinitionAndRoundTrip) {
  std::mt19937 rng(58);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 159, the empty payload included.
    std::vector<std::uint8_t> bytes(rng() % 160);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // A quarter of the payloads begin with zero bytes.
    for (std::size_t i = 0, z = round % 4 == 0 ? rng() % 5 : 0; i < z && i < bytes.size(); ++i) {
      // z, from 0 to 4, is drawn once in the loop's initialiser; the size check is needed because
      // the payload may be shorter than that.
      bytes[i] = 0;
    }
    const std::string text = Encode(bytes);
    ASSERT_EQ(text, ReferenceEncode(bytes));
    // The empty payload encodes to the empty text, which Decode refuses, so there is no way back
    // to test.
    if (bytes.empty()) continue;
    auto [decoded, err] = Decode(text);
    ASSERT_FALSE(err) << err;
    ASSERT_EQ(decoded, bytes) << text;
  }
}

TEST(Base58, EveryTextOfTheAlphabetDecodes) {
  // Any text over the alphabet is a number; its encoding gives the text back.
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    // At least one character, because the empty text is an error.
    std::string text(1 + rng() % 120, '1');
    for (char& c : text) c = kAlphabet[rng() % kAlphabet.size()];
    auto [bytes, err] = Decode(text);
    ASSERT_FALSE(err) << err;
    // Holds for leading ones too: they decode to as many zero bytes, which encode to ones again.
    ASSERT_EQ(Encode(bytes), text);
  }
}

TEST(Base58, DecodeAcceptsExactlyWhatTheDefinitionAccepts) {
  // Mostly the alphabet, leading ones included, with now and then a character outside it.
  static constexpr char kOutsideChars[] = "0OIl +/=-\0\x80\xff";
  constexpr std::string_view kOutside(kOutsideChars, sizeof kOutsideChars - 1);
  std::mt19937 rng(5858);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, '1');
    for (std::size_t i = round % 3 == 0 ? rng() % 4 : 0; i < text.size(); ++i) {
      text[i] =
          rng() % 40 == 0 ? kOutside[rng() % kOutside.size()] : kAlphabet[rng() % kAlphabet.size()];
    }
    const std::optional<std::vector<std::uint8_t>> want = ReferenceDecode(text);
    auto [bytes, err] = Decode(text);
    ASSERT_EQ(!err, want.has_value()) << '"' << text << "\": " << err;
    ASSERT_EQ(!Validate(text), want.has_value()) << '"' << text << '"';
    if (want) {
      ASSERT_EQ(bytes, *want) << '"' << text << '"';
      ++accepted;
    }
  }
  EXPECT_GT(accepted, 1000);  // the mix holds both kinds
  EXPECT_LT(accepted, 19000);
}

}  // namespace
}  // namespace lcc::base58
