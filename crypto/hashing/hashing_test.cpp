/*
 * Compares digests with fixed hexadecimal values, then checks the functions built around them:
 * Checksum against the end of the same digest, and the array conversions against lengths on either
 * side of the one they take. Hex and Iota below supply readable output and predictable input.
 */
#include "crypto/hashing/hashing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "testing/matchers.h"

namespace lcc::hashing {
namespace {

using testkit::ErrorIs;

// High half of each byte first and always two digits, so 0x0a gives "0a" and the text lines up
// with a published digest.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

// Bytes 0, 1, 2 and so on; past 255 the count would start again at 0.
std::vector<std::uint8_t> Iota(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

TEST(Hashing, ComputeHash256Array) {
  struct Case {
    std::vector<std::uint8_t> input;
    std::string_view digest;
  };
  std::vector<std::uint8_t> counterOne(40);
  counterOne[7] = 1;  // the message behind the first test identifier
  // Inputs of 0, 3 and 40 bytes fit one 64-byte SHA-256 block with their padding; the 100 bytes
  // need a second.
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{'a', 'b', 'c'}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {counterOne, "3d0ad12b8ee8928edf248ca91ca55600fb383f07c32bff1d6dec472b25cf59a7"},
      {Iota(100), "bce0aff19cf5aa6a7469a30d61d04e4376e4bbf6381052ee9e7f33925c954d52"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(ComputeHash256Array(c.input)), c.digest);
}

TEST(Hashing, ChecksumIsTheDigestTail) {
  const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
  EXPECT_EQ(Hex(Checksum(abc, 4)), "f20015ad");
  EXPECT_EQ(Hex(Checksum(abc, 1)), "ad");
  EXPECT_TRUE(Checksum(abc, 0).empty());
  EXPECT_EQ(Hex(Checksum(abc, 32)), Hex(ComputeHash256Array(abc)));
  // Checksum cuts 1000 down to 32; without that, its start would lie before the beginning of the
  // digest.
  EXPECT_EQ(Hex(Checksum(abc, 1000)), Hex(ComputeHash256Array(abc)));
}

TEST(Hashing, ToHashInsistsOnTheLength) {
  // Both conversions see every length, so 20 must pass for one and fail for the other, and
  // likewise 32.
  for (std::size_t n : {0, 1, 19, 20, 21, 31, 32, 33, 64}) {
    const std::vector<std::uint8_t> input = Iota(n);

    auto [h256, err256] = ToHash256(input);
    if (n == HashLen) {
      EXPECT_FALSE(err256);
      EXPECT_EQ(std::vector<std::uint8_t>(h256.begin(), h256.end()), input);
    } else {
      EXPECT_THAT(err256, ErrorIs(ErrInvalidHashLen));
      EXPECT_EQ(err256.Message(),
                "invalid hash length: expected 32 bytes but got " + std::to_string(n));
      // Inputs of two or more bytes hold nonzero values, so a partial copy left behind by a
      // refused conversion would show here.
      EXPECT_EQ(h256, Hash256{}) << n;
    }

    auto [h160, err160] = ToHash160(input);
    if (n == AddrLen) {
      EXPECT_FALSE(err160);
      EXPECT_EQ(std::vector<std::uint8_t>(h160.begin(), h160.end()), input);
    } else {
      EXPECT_THAT(err160, ErrorIs(ErrInvalidHashLen));
      EXPECT_EQ(err160.Message(),
                "invalid hash length: expected 20 bytes but got " + std::to_string(n));
      EXPECT_EQ(h160, Hash160{}) << n;
    }
  }
}

}  // namespace
}  // namespace lcc::hashing
