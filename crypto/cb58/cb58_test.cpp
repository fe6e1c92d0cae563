#include "crypto/cb58/cb58.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <random>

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
    for (const Error& target : c.targets) EXPECT_THAT(err, ErrorIs(target)) << c.text;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(payload.empty());
  }
}

TEST(CB58, RoundTripKeepsLeadingZeros) {
  std::mt19937 rng(58);
  for (int round = 0; round < 1000; ++round) {
    const std::size_t zeros = rng() % 4;
    std::vector<std::uint8_t> payload(zeros + 1 + rng() % 70);
    for (std::size_t i = zeros; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(rng());
    payload[zeros] |= 1;  // the first byte after the zeros is not zero

    auto [text, encErr] = Encode(payload);
    ASSERT_FALSE(encErr);
    ASSERT_EQ(text.find_first_not_of('1'), zeros) << text;
    auto [decoded, decErr] = Decode(text);
    ASSERT_FALSE(decErr) << decErr;
    ASSERT_EQ(decoded, payload);
  }
}

TEST(CB58, EncodeRefusesPayloadsPastTheLimit) {
  // Address space only: Encode must refuse by the length alone, without reading.
  constexpr std::size_t kTooLong = 2147483644;
  void* p = mmap(nullptr, kTooLong, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto [text, err] = Encode({static_cast<const std::uint8_t*>(p), kTooLong});
  EXPECT_EQ(err, errEncodingOverFlow);
  EXPECT_EQ(err.Message(), "encoding overflow");
  EXPECT_TRUE(text.empty());
  munmap(p, kTooLong);
}

}  // namespace
}  // namespace lcc::cb58
