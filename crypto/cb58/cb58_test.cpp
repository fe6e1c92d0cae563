/*
 * Checks the codec from three sides: fixed texts and error messages, random payloads sent through
 * Encode and back, and randomly edited texts judged against a second decoder written straight from
 * the format's definition. The length limit is tested both through Encode and through
 * CheckEncodable alone. The random tests use fixed seeds, so a failing round comes up again on the
 * next run.
 */
#include "crypto/cb58/cb58.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <span>

#include "crypto/hashing/hashing.h"
#include "platform/base58/base58.h"
#include "testing/matchers.h"

namespace lcc::cb58 {
namespace {

using testkit::ErrorIs;

TEST(CB58, KnownTexts) {
  struct Case {
    std::vector<std::uint8_t> payload;
    std::string_view text;
  };
  // A leading zero byte carries no value in base 58, so each one is written as a '1' of its own:
  // 00 00 01 gives a text that starts with "11". The rows of 31 and 32 zeros differ in that count
  // as well as in their checksums.
  const Case cases[] = {
      {{}, "45PJLL"},  // the checksum alone
      {{0x00}, "1c7hwa"},
      {{0x00, 0x00, 0x01}, "119LLELX"},
      {{0xde, 0xad, 0xbe, 0xef}, "eFGDJT5xfjY"},
      {std::vector<std::uint8_t>(32), "11111111111111111111111111111111LpoYY"},
      {std::vector<std::uint8_t>(31), "11111111111111111111111111111112BBZYt"},
  };
  for (const Case& c : cases) {
    auto [text, encErr] = Encode(c.payload);
    EXPECT_FALSE(encErr);
    EXPECT_EQ(text, c.text);
    // Decodes the expected text, not the one just made, so a mistake that Encode and Decode share
    // cannot cancel itself out.
    auto [payload, decErr] = Decode(c.text);
    EXPECT_FALSE(decErr) << c.text << ": " << decErr;
    EXPECT_EQ(payload, c.payload) << c.text;
  }
}

TEST(CB58, DecodeErrors) {
  struct Case {
    std::string_view text;
    std::vector<Error> targets;
    std::string_view message;
  };
  // The rows follow Decode's order of checks: base 58 first, then the length, then the checksum.
  // "1" is a single zero byte and "Ldp" three bytes, both short of four. The last two rows are
  // valid texts from KnownTexts with the final character changed.
  const Case cases[] = {
      {"", {ErrBase58Decoding, base58::ErrZeroLength}, "base58 decoding error: zero length string"},
      {"45PJL0",
       {ErrBase58Decoding, base58::ErrInvalidCharacter},
       "base58 decoding error: invalid base58 character '0' at index 5"},
      {"1", {ErrMissingChecksum}, "input string is smaller than the checksum size"},
      {"Ldp", {ErrMissingChecksum}, "input string is smaller than the checksum size"},  // 01 02 03
      {"4h3c4PMGk7", {ErrBadChecksum}, "invalid input checksum"},  // "abc" and four zero bytes
      {"45PJLM", {ErrBadChecksum}, "invalid input checksum"},
      {"11111111111111111111111111111111LpoYZ", {ErrBadChecksum}, "invalid input checksum"},
  };
  for (const Case& c : cases) {
    auto [payload, err] = Decode(c.text);
    // A base-58 failure has two targets, since the joined error must match both this package's
    // error and the decoder's own.
    for (const Error& target : c.targets) EXPECT_THAT(err, ErrorIs(target)) << c.text;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(payload.empty());
  }
}

TEST(CB58, RoundTripKeepsLeadingZeros) {
  std::mt19937 rng(58);
  for (int round = 0; round < 1000; ++round) {
    const std::size_t zeros = rng() % 4;
    // Lengths run from 1 to 3 + 1 + 69 = 73 bytes, so payloads fall on both sides of the 64 that
    // Encode keeps off the heap.
    std::vector<std::uint8_t> payload(zeros + 1 + rng() % 70);
    for (std::size_t i = zeros; i < payload.size(); ++i)
      payload[i] = static_cast<std::uint8_t>(rng());
    payload[zeros] |= 1;  // the first byte after the zeros is not zero

    auto [text, encErr] = Encode(payload);
    ASSERT_FALSE(encErr);
    // The first character other than '1' must stand at the index equal to the zero count: two zero
    // bytes put it at index 2. This needs the nonzero byte set above, or a random zero there would
    // add another '1'.
    ASSERT_EQ(text.find_first_not_of('1'), zeros) << text;
    auto [decoded, decErr] = Decode(text);
    ASSERT_FALSE(decErr) << decErr;
    ASSERT_EQ(decoded, payload);
  }
}

TEST(CB58, EncodeRefusesPayloadsPastTheLimit) {
  // Address space only: Encode must refuse by the length alone, without reading.
  constexpr std::size_t kTooLong = 2147483644;
  // One byte more than the limit of 2147483647 - 4 = 2147483643. The mapping gives the span a real
  // range to refer to.
  void* p = mmap(nullptr, kTooLong, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto [text, err] = Encode({static_cast<const std::uint8_t*>(p), kTooLong});
  EXPECT_EQ(err, errEncodingOverFlow);
  EXPECT_EQ(err.Message(), "encoding overflow");
  EXPECT_TRUE(text.empty());
  munmap(p, kTooLong);
}

TEST(CB58, TheLimitIsTheLargestSigned32BitValueLessTheChecksum) {
  struct Case {
    std::size_t n;
    bool fits;
  };
  // The largest size_t shows that the test compares n itself: adding the checksum length first
  // would wrap to 3 and seem to fit.
  constexpr Case kCases[] = {
      {0, true},
      {2147483643, true},  // the limit
      {2147483644, false},
      {std::numeric_limits<std::size_t>::max(), false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CheckEncodable(c.n), c.fits ? Error{} : errEncodingOverFlow) << c.n;
  }
}

// What the definition accepts: a base-58 text of at least four bytes whose last four are the
// tail of the SHA-256 digest of the rest, which is the payload.
std::optional<std::vector<std::uint8_t>> ReferenceDecode(std::string_view text) {
  // Shares the base-58 decoder and the digest with the code under test, so a comparison with it
  // checks the length and checksum handling, not those two.
  auto [bytes, err] = base58::Decode(text);
  if (err || bytes.size() < checksumLen) return std::nullopt;
  const std::span<const std::uint8_t> payload(bytes.data(), bytes.size() - checksumLen);
  const hashing::Hash256 digest = hashing::ComputeHash256Array(payload);
  if (!std::equal(digest.end() - checksumLen, digest.end(), bytes.end() - checksumLen)) {
    return std::nullopt;
  }
  // Copied out, because the span only views bytes, which is destroyed on return.
  return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

TEST(CB58, DecodeAcceptsExactlyWhatTheDefinitionAccepts) {
  // Texts that Encode made, most of them then changed a little: one character replaced,
  // dropped or added, or cut short, so that both kinds come up often.
  std::mt19937 rng(4);
  int accepted = 0;
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::uint8_t> payload(rng() % 40);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    std::string text = Encode(payload).value;
    const std::size_t at = text.empty() ? 0 : rng() % text.size();
    const char c = base58::kAlphabet[rng() % base58::kAlphabet.size()];
    // Draws 4 and 5 leave the text as it is. An edited text can also stay valid, when the
    // replacement equals the old character or the cut keeps the full length, so the reference
    // decides what to expect, not the kind of edit.
    switch (rng() % 6) {
      case 0: text[at] = c; break;
      case 1: text.erase(at, 1); break;
      case 2: text.insert(at, 1, c); break;
      case 3: text.resize(rng() % (text.size() + 1)); break;
      default: break;
    }
    const std::optional<std::vector<std::uint8_t>> want = ReferenceDecode(text);
    auto [got, err] = Decode(text);
    ASSERT_EQ(!err, want.has_value()) << '"' << text << "\": " << err;
    if (want) {
      ASSERT_EQ(got, *want) << '"' << text << '"';
      ++accepted;
    }
  }
  // Two draws in six make no edit, which alone gives about 1667 accepted texts in 5000 rounds,
  // well inside both bounds.
  EXPECT_GT(accepted, 1000);  // the mix holds both kinds
  EXPECT_LT(accepted, 4900);
}

}  // namespace
}  // namespace lcc::cb58
