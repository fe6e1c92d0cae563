/*
 * Checks the identifier types against pinned texts and hashes, against the JSON library and
 * against expectations worked out byte by byte. Most tests start from kIota, whose bytes all
 * differ, so that a misplaced byte shows; the random ones use generators with fixed seeds. The
 * JSON tests run from marshalling and reading back, through a table of refusals, to random damage
 * judged by a separate definition of what is acceptable. The generator tests share the
 * process-wide counter with whatever ran before them, so they measure from its value at their
 * start and need no other thread to draw meanwhile.
 */
#include "ids/id.h"

#include <absl/container/flat_hash_set.h>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "crypto/cb58/cb58.h"
#include "crypto/hashing/hashing.h"
#include "platform/base58/base58.h"
#include "testing/matchers.h"

namespace lcc::ids {
namespace {

using testkit::ErrorIs;

// Bytes 0, 1, ..., 31.
const ID kIota = [] {
  ID id;
  std::iota(id.bytes.begin(), id.bytes.end(), std::uint8_t{0});
  return id;
}();

// Each byte is the low eight bits of one draw. The generator is taken by reference, so that
// successive calls give different identifiers.
ID Random(std::mt19937& rng) {
  ID id;
  for (auto& b : id.bytes) b = static_cast<std::uint8_t>(rng());
  return id;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

TEST(ID, TextOfEmpty) {
  // Each of the 32 leading zero bytes becomes a '1' in base 58; the five characters after them
  // come from the checksum.
  EXPECT_EQ(Empty.String(), std::string(32, '1') + "LpoYY");
  std::ostringstream os;
  os << Empty;
  EXPECT_EQ(os.str(), Empty.String());
  const auto [text, textErr] = Empty.MarshalText();
  EXPECT_FALSE(textErr);
  EXPECT_EQ(text, Empty.String());
  const auto [json, jsonErr] = Empty.MarshalJSON();
  EXPECT_FALSE(jsonErr);
  EXPECT_EQ(json, Quoted(Empty.String()));
  // One leading '1' here, because byte 0 is the only leading zero byte of kIota.
  EXPECT_EQ(kIota.String(), "16qJFWMMHFy3xDdLmvUeyc2S6FrWRhJP51HsvDYdz9cWcm5W");
}

// GoogleTest prints through operator<< where there is one and would otherwise fall back to a dump
// of raw bytes, so this fails if an operator is lost or cannot be found.
TEST(ID, IdentifiersPrintAsTheirText) {
  ShortID iota20;
  std::iota(iota20.bytes.begin(), iota20.bytes.end(), std::uint8_t{0});
  EXPECT_EQ(::testing::PrintToString(kIota), "16qJFWMMHFy3xDdLmvUeyc2S6FrWRhJP51HsvDYdz9cWcm5W");
  EXPECT_EQ(::testing::PrintToString(iota20), "12D2adLM3UKy4Z4giRbReR6gjWsUiMiw");
  EXPECT_EQ(::testing::PrintToString(NodeID{iota20.bytes}), "12D2adLM3UKy4Z4giRbReR6gjWsUiMiw");
  EXPECT_EQ(::testing::PrintToString(NodeID{}), "111111111111111111116DBWJs");
  const NodeID zero{};
  // The inner comparison is meant to fail: the outer macro passes if there is exactly one
  // non-fatal failure and its message contains the given text.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(zero, NodeID{iota20.bytes}),
                          "Which is: 111111111111111111116DBWJs");
}

TEST(ID, PrefixAndAppendHashTheBigEndianValues) {
  struct Case {
    ID got;
    std::string_view hex;
  };
  // The pinned digests fix the byte order, the width of the values and the side they go on. Five
  // values go past the inline buffer of HashWith: for Prefix 5 * 8 + 32 = 72 bytes against room
  // for 64, for Append 5 * 4 + 32 = 52 against 48. Prefix without values is the hash of the 32
  // bytes alone.
  const Case cases[] = {
      {Empty.Prefix({1}), "3d0ad12b8ee8928edf248ca91ca55600fb383f07c32bff1d6dec472b25cf59a7"},
      {Empty.Prefix(), "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925"},
      {kIota.Prefix({1}), "fab69ae5a169653b318a6e2e3927fb96f6e79fec0d6e20b95de273c02b7f0200"},
      {kIota.Prefix({1, ~std::uint64_t{0}}),
       "7840692a7ca680778804557566085fd5c67f8265a218d95a2073d3c6002e21e8"},
      {kIota.Prefix({1, 2, 3, 4, 5}),
       "64ccafeb61b5eac20d8ed609de39eb41cb4be49e580354c21c4e6614f0a67f46"},
      {kIota.Append(), "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd"},
      {kIota.Append({1}), "04a6950a06d3e3308ad7d3606ef810eb124e3943404ca746a12c51c7bf776839"},
      {kIota.Append({1, 2, 3, 4, 5}),
       "645ea02f021fc07dbb22226cffd12d2e2cc11bed1d1410c19d4a0a90aa0e2b87"},
      {Empty.Append({~std::uint32_t{0}, 0}),
       "84395626a11f937bbe9f17ef22875cfd67eed44c89afacbe73ddff75ef308654"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.Hex(), c.hex);
}

// Identifiers of type T that differ in one byte only, whichever, hash apart.
template <typename T>
void ExpectEveryByteCountsInTheHash() {
  T base;
  std::iota(base.bytes.begin(), base.bytes.end(), std::uint8_t{0});
  for (std::size_t at = 0; at < base.bytes.size(); ++at) {
    // Hash values may change from one run to the next, so the test counts distinct ones instead of
    // pinning them. Two of the 256 variants colliding would leave 255.
    absl::flat_hash_set<std::size_t> hashes;
    for (int v = 0; v < 256; ++v) {
      T id = base;
      id.bytes[at] = static_cast<std::uint8_t>(v);
      hashes.insert(absl::Hash<T>{}(id));
    }
    EXPECT_EQ(hashes.size(), 256u) << "byte " << at << " of " << base.bytes.size();
  }
  // Swapped words do not collide either.
  T swapped = base;
  // Exchanges bytes 0 to 7 with bytes 8 to 15, a range that also fits the 20-byte types.
  std::swap_ranges(swapped.bytes.begin(), swapped.bytes.begin() + 8, swapped.bytes.begin() + 8);
  EXPECT_NE(absl::Hash<T>{}(swapped), absl::Hash<T>{}(base)) << base.bytes.size();
}

// The three types hash differently: ID as four words, ShortID as one block, NodeID as two words
// and a four-byte rest. Bytes 16 to 19 of NodeID test that rest.
TEST(ID, EveryByteAndEveryWordPlaceCountsInTheHash) {
  ExpectEveryByteCountsInTheHash<ID>();
  ExpectEveryByteCountsInTheHash<ShortID>();
  ExpectEveryByteCountsInTheHash<NodeID>();
}

// ID compares with its own memcmp and the other two with the defaulted operator, so each needs the
// check.
template <typename T>
void ExpectEqualExactlyWhenEveryByteIs() {
  T base;
  std::iota(base.bytes.begin(), base.bytes.end(), std::uint8_t{1});
  EXPECT_TRUE(base == T(base));
  for (std::size_t at = 0; at < base.bytes.size(); ++at) {
    T other = base;
    // Flipping the top bit changes a byte whatever it holds: byte 0 goes from 0x01 to 0x81.
    other.bytes[at] ^= 0x80;
    EXPECT_FALSE(base == other) << "byte " << at << " of " << base.bytes.size();
  }
}

TEST(ID, EqualExactlyWhenEveryByteIs) {
  ExpectEqualExactlyWhenEveryByteIs<ID>();
  ExpectEqualExactlyWhenEveryByteIs<ShortID>();
  ExpectEqualExactlyWhenEveryByteIs<NodeID>();
}

TEST(ID, Bit) {
  struct Case {
    std::size_t byte;
    std::uint8_t value;
    unsigned index;
    int bit;
  };
  // Bit i sits in byte i / 8 at place i % 8 from the least significant end: index 12 is byte 1,
  // place 4, hence the value 0x10. Index 256 would fall on the first bit of the neighbouring
  // identifier, which is 1, while Bit must give 0.
  const Case cases[] = {
      {0, 0x01, 0, 1},    {0, 0x80, 7, 1},    {0, 0x01, 7, 0},  {0, 0xfe, 0, 0},
      {1, 0x01, 8, 1},    {0, 0x01, 8, 0},    {1, 0x10, 12, 1}, {31, 0x80, 255, 1},
      {31, 0x7f, 255, 0}, {31, 0xff, 256, 0},  // past the end
  };
  for (const Case& c : cases) {
    // The bytes right after the identifier are all ones, so that a read past its end shows.
    std::array<ID, 2> ids;
    ids[1].bytes.fill(0xff);
    ID& id = ids[0];
    id.bytes[c.byte] = c.value;
    EXPECT_EQ(id.Bit(c.index), c.bit)
        << "byte " << c.byte << " = " << int{c.value} << ", bit " << c.index;
  }
}

// With signed bytes 0x80 would be negative and sort below 0x7f, so high and low would change
// places. The 0xff at the end of low must not matter, since the first differing byte decides.
TEST(ID, CompareIsUnsignedLexicographic) {
  ID last;
  last.bytes[31] = 1;
  ID high;
  high.bytes[0] = 0x80;
  ID low;
  low.bytes[0] = 0x7f;
  low.bytes[31] = 0xff;
  struct Case {
    ID a, b;
    int want;
  };
  // The wanted values are exactly -1, 0 and 1, although memcmp promises no more than a sign;
  // Compare has to normalise it.
  const Case cases[] = {
      {Empty, Empty, 0}, {Empty, last, -1}, {last, Empty, 1}, {Empty, kIota, -1},
      {kIota, kIota, 0}, {high, low, 1},    {low, high, -1},  {last, high, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a.Compare(c.b), c.want) << c.a.Hex() << " vs " << c.b.Hex();
}

TEST(ID, XORAndIsZero) {
  EXPECT_EQ(kIota.XOR(kIota), Empty);
  EXPECT_TRUE(kIota.XOR(kIota).IsZero());
  EXPECT_FALSE(kIota.IsZero());
  EXPECT_EQ(kIota.XOR(Empty), kIota);
  ID ones;
  ones.bytes.fill(0xff);
  const ID flipped = kIota.XOR(ones);
  // The cast keeps the low byte of the complement: 0 gives 0xff and 31 gives 0xe0.
  for (int i = 0; i < IDLen; ++i) EXPECT_EQ(flipped.bytes[i], static_cast<std::uint8_t>(~i));
}

TEST(ID, JSONRoundTrip) {
  std::mt19937 rng(32);
  std::vector<ID> ids{Empty, kIota};
  for (int i = 0; i < 200; ++i) ids.push_back(Random(rng));
  for (int zeros = 1; zeros <= 3; ++zeros) {  // leading zero bytes become leading '1's
    ID id = Random(rng);
    std::fill_n(id.bytes.begin(), zeros, 0);
    // Makes the next byte nonzero, so that the identifier has exactly the intended number of
    // leading zeros.
    id.bytes[zeros] |= 1;
    ids.push_back(id);
  }
  for (const ID& id : ids) {
    auto [json, err] = id.MarshalJSON();
    ASSERT_FALSE(err);
    ASSERT_EQ(json, Quoted(id.String()));
    // A JSON reader sees a string holding the text.
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    // With exceptions turned off, parse returns a discarded value for bad input, which is not a
    // string and so fails here.
    ASSERT_TRUE(value.is_string()) << json;
    ASSERT_EQ(value.get<std::string>(), id.String());

    // Starts from a value that differs from the first identifiers of the list, Empty and kIota, so
    // that a read that reports success without storing anything is noticed.
    ID back{{0xee}};
    ASSERT_FALSE(back.UnmarshalJSON(json));
    ASSERT_EQ(back, id);
    ID text{{0xee}};
    ASSERT_FALSE(text.UnmarshalText(json));
    ASSERT_EQ(text, id);
  }
}

TEST(ID, InsideAJSONDocument) {
  std::mt19937 rng(6);
  const ID a = Random(rng), b = Random(rng);
  nlohmann::json doc;
  for (const ID& id : {a, b})
    doc["blocks"].push_back(nlohmann::json::parse(id.MarshalJSON().value));
  const nlohmann::json read = nlohmann::json::parse(doc.dump());
  std::vector<ID> got;
  for (const nlohmann::json& member : read["blocks"]) {
    ID id;
    // Dumping a string member puts its quotes back. The base-58 alphabet needs no escapes, so this
    // is again the exact text that MarshalJSON wrote.
    ASSERT_FALSE(id.UnmarshalJSON(member.dump()));
    got.push_back(id);
  }
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(got, (std::vector<ID>{a, b}));
}

TEST(ID, UnmarshalJSONErrors) {
  // The texts of 31 and 33 bytes carry valid checksums, so that the length is the one thing wrong
  // with them.
  const std::string text31 = cb58::Encode(std::span(kIota.bytes).first<31>()).value;
  std::vector<std::uint8_t> bytes33(kIota.bytes.begin(), kIota.bytes.end());
  bytes33.push_back(32);
  const std::string text33 = cb58::Encode(bytes33).value;
  std::string badChecksum = Quoted(kIota.String());
  // The last character is the closing quote, so size() - 2 is the last one of the text. Its
  // replacement, 'z' or 'y', differs from it and belongs to the alphabet, so decoding gets as far
  // as the checksum.
  badChecksum[badChecksum.size() - 2] = badChecksum[badChecksum.size() - 2] == 'z' ? 'y' : 'z';
  // Around the longest text that is still decoded (100 characters), and far past it.
  const std::string zs100(100, 'z');
  const std::string zs101(101, 'z');
  const std::string text1000 = cb58::Encode(std::vector<std::uint8_t>(1000, 0xa5)).value;
  std::string megabyteBadLast(1 << 20, 'z');
  // 'I' is not in the alphabet. At the very end it shows that an overlong text is searched to its
  // last character before it is refused for its length.
  megabyteBadLast.back() = 'I';

  // What the identifier holds after the call: its earlier value or Empty.
  enum Leaves { kOld, kZero };
  struct Case {
    std::string data;
    // The error must match every target, so a case can name both the wrapping error and its cause.
    std::vector<Error> targets;  // none: success
    std::string message;
    Leaves leaves;
  };
  const std::string decode = "couldn't decode ID to bytes: base58 decoding error: ";
  // A lone quote is both first and last character, so the size check has to refuse it. The text
  // "1" decodes to a single zero byte, too short for a checksum. With 100 characters the decoder
  // runs and the old value stays; with 101 the text is refused beforehand and Empty is left.
  const Case cases[] = {
      {"null", {}, "", kOld},
      {"", {errMissingQuotes}, "first and last characters should be quotes", kOld},
      {"\"", {errMissingQuotes}, "first and last characters should be quotes", kOld},
      {kIota.String(), {errMissingQuotes}, "first and last characters should be quotes", kOld},
      {"\"" + kIota.String(),
       {errMissingQuotes},
       "first and last characters should be quotes",
       kOld},
      {kIota.String() + "\"",
       {errMissingQuotes},
       "first and last characters should be quotes",
       kOld},
      {" null", {errMissingQuotes}, "first and last characters should be quotes", kOld},
      {"NULL", {errMissingQuotes}, "first and last characters should be quotes", kOld},
      {"\"\"",
       {cb58::ErrBase58Decoding, base58::ErrZeroLength},
       decode + "zero length string",
       kOld},
      {"\"0\"",
       {cb58::ErrBase58Decoding, base58::ErrInvalidCharacter},
       decode + "invalid base58 character '0' at index 0",
       kOld},
      {"\" " + kIota.String() + "\"",
       {cb58::ErrBase58Decoding, base58::ErrInvalidCharacter},
       decode + "invalid base58 character ' ' at index 0",
       kOld},
      {"\"1\"",
       {cb58::ErrMissingChecksum},
       "couldn't decode ID to bytes: input string is smaller than the checksum size",
       kOld},
      {badChecksum,
       {cb58::ErrBadChecksum},
       "couldn't decode ID to bytes: invalid input checksum",
       kOld},
      {Quoted(text31),
       {hashing::ErrInvalidHashLen},
       "invalid hash length: expected 32 bytes but got 31",
       kZero},
      {Quoted(text33),
       {hashing::ErrInvalidHashLen},
       "invalid hash length: expected 32 bytes but got 33",
       kZero},
      {Quoted(zs100),
       {cb58::ErrBadChecksum},
       "couldn't decode ID to bytes: invalid input checksum",
       kOld},
      {Quoted(zs101),
       {hashing::ErrInvalidHashLen},
       "invalid hash length: expected 32 bytes but got a text of 101 characters",
       kZero},
      {Quoted(text1000),
       {hashing::ErrInvalidHashLen},
       "invalid hash length: expected 32 bytes but got a text of " +
           std::to_string(text1000.size()) + " characters",
       kZero},
      // A bad character is reported as ever, however long the text.
      {Quoted(megabyteBadLast),
       {cb58::ErrBase58Decoding, base58::ErrInvalidCharacter},
       decode + "invalid base58 character 'I' at index " + std::to_string((1 << 20) - 1),
       kOld},
  };
  for (const Case& c : cases) {
    for (const bool text : {false, true}) {
      // Neither kOld nor kZero could be told from the other if this started as Empty.
      ID id = kIota;
      const Error err = text ? id.UnmarshalText(c.data) : id.UnmarshalJSON(c.data);
      // Cut short so that a failure does not print a megabyte of text.
      const std::string_view shown = std::string_view(c.data).substr(0, 120);
      if (c.targets.empty()) {
        EXPECT_FALSE(err) << shown;
      }
      for (const Error& target : c.targets) EXPECT_THAT(err, ErrorIs(target)) << shown;
      EXPECT_EQ(err.Message(), c.message) << shown;
      EXPECT_EQ(id, c.leaves == kOld ? kIota : Empty) << shown;
    }
  }
}

// What the definition accepts: null, or between two quotes the checksummed text of exactly 32
// bytes. Whatever is accepted is also JSON that the JSON library reads as null or as a string
// of that text; what it does not read as JSON is refused.
TEST(ID, UnmarshalAcceptsExactlyWhatTheDefinitionAccepts) {
  std::mt19937 rng(32);
  std::vector<std::uint8_t> other(31);
  int accepted = 0;
  for (int round = 0; round < 5000; ++round) {
    const ID want = Random(rng);
    // Wrong-length payloads are encoded with a proper checksum and used in about one round in
    // eight.
    other.resize(31 + 2 * (rng() % 2));  // 31 or 33 bytes
    for (auto& b : other) b = static_cast<std::uint8_t>(rng());
    std::string text = rng() % 8 == 0 ? cb58::Encode(other).value : want.String();
    std::string data;
    // Cases 0 and 1 damage the text and leave data empty, to be quoted below; cases 2 to 5 build
    // data themselves; the remaining four in ten rounds keep the text as it is. A change may do no
    // damage, as when case 0 draws the character already there, so the expectation is worked out
    // afterwards from data and not from the case.
    switch (rng() % 10) {
      case 0: text[rng() % text.size()] = base58::kAlphabet[rng() % 58]; break;
      case 1: {  // a JSON escape of one of its characters
        const std::size_t at = rng() % text.size();
        char escaped[8];
        // JSON reads the escape as the same character, but UnmarshalJSON does not interpret
        // escapes and must refuse the backslash. The six characters and the terminator fit in the
        // eight bytes.
        std::snprintf(escaped, sizeof escaped, "\\u%04x", text[at]);
        text.replace(at, 1, escaped);
        break;
      }
      // JSON allows white space around a value; UnmarshalJSON does not.
      case 2: data = std::string(1, " \t\n\r"[rng() % 4]) + Quoted(text); break;
      case 3: data = Quoted(text) + std::string(1, " \t\n\r"[rng() % 4]); break;
      case 4: data = rng() % 2 ? "null" : std::string(rng() % 2 ? " null" : "nul"); break;
      case 5:
        // The opening and the closing quote are each dropped half the time, so about a quarter of
        // these rounds stay whole.
        data = Quoted(text).substr(rng() % 2);
        data.resize(data.size() - rng() % 2);
        break;
      default: break;
    }
    if (data.empty()) data = Quoted(text);

    std::optional<ID> expected;  // nothing: refused
    ID keep = kIota;
    if (data == "null") {
      expected = kIota;
    } else if (data.size() >= 2 && data.front() == '"' && data.back() == '"') {
      // The expectation comes from the decoder directly, without the length limit of
      // UnmarshalJSON. These texts stay well below that limit, even with an escape in them.
      auto [payload, err] = cb58::Decode(std::string_view(data).substr(1, data.size() - 2));
      if (!err && payload.size() == IDLen) {
        std::memcpy(keep.bytes.data(), payload.data(), IDLen);
        expected = keep;
      }
    }
    for (const bool asText : {false, true}) {
      ID id = kIota;
      const Error err = asText ? id.UnmarshalText(data) : id.UnmarshalJSON(data);
      ASSERT_EQ(!err, expected.has_value()) << data << ": " << err;
      // For refused input the test stops at the error; what the identifier then holds is covered
      // by the table in UnmarshalJSONErrors.
      if (!expected) continue;
      ASSERT_EQ(id, *expected) << data;
      const nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
      ASSERT_TRUE(parsed.is_null() || (parsed.is_string() && parsed.get<std::string>() ==
                                                                 data.substr(1, data.size() - 2)))
          << data;
    }
    if (!nlohmann::json::accept(data)) {
      ID id;
      ASSERT_TRUE(id.UnmarshalJSON(data)) << data << " is no JSON but was accepted";
    }
    accepted += expected.has_value();
  }
  // By the odds of the cases about 2100 of the 5000 rounds are accepted. The wide bounds catch a
  // mix that has become one-sided, which would make the checks above empty.
  EXPECT_GT(accepted, 1000);  // the mix holds both kinds
  EXPECT_LT(accepted, 4500);
}

TEST(ID, MarshalTextIsUnquotedSoUnmarshalTextRefusesIt) {
  ID id = kIota;
  auto [text, err] = id.MarshalText();
  ASSERT_FALSE(err);
  // The two functions are not inverses: the caller has to add the quotes before reading the text
  // back.
  EXPECT_EQ(id.UnmarshalText(text), errMissingQuotes);
}

TEST(ID, ToIDAndToShortIDInsistOnTheLength) {
  std::vector<std::uint8_t> bytes(IDLen + 1);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  // Zero, and both right lengths with their neighbours on either side; each length is right for at
  // most one of the two types.
  for (std::size_t n : {0, 19, 20, 21, 31, 32, 33}) {
    const std::span<const std::uint8_t> in(bytes.data(), n);
    auto [id, idErr] = ToID(in);
    if (n == IDLen) {
      EXPECT_FALSE(idErr);
      EXPECT_EQ(id, kIota);
    } else {
      EXPECT_THAT(idErr, ErrorIs(hashing::ErrInvalidHashLen)) << n;
      EXPECT_EQ(id, Empty);
    }
    auto [shortID, shortErr] = ToShortID(in);
    if (n == ShortIDLen) {
      EXPECT_FALSE(shortErr);
      EXPECT_TRUE(std::equal(shortID.bytes.begin(), shortID.bytes.end(), bytes.begin()));
    } else {
      EXPECT_THAT(shortErr, ErrorIs(hashing::ErrInvalidHashLen)) << n;
      EXPECT_EQ(shortID, ShortID{});
    }
  }
}

TEST(Generators, EachCallTakesTheNextCounterValue) {
  // Earlier tests may have drawn from the counter, so its present value is the starting point.
  std::uint64_t n = offset.load();
  EXPECT_EQ(GenerateTestID(), Empty.Prefix({++n}));
  EXPECT_EQ(offset.load(), n);

  const ShortID s = GenerateTestShortID();
  EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), Empty.Prefix({++n}).bytes.begin()));
  const NodeID node = GenerateTestNodeID();
  // A NodeID is made through a ShortID and an ID, yet it must use up one counter value, not three,
  // and keep the first 20 bytes of the hash.
  EXPECT_TRUE(std::equal(node.bytes.begin(), node.bytes.end(), Empty.Prefix({++n}).bytes.begin()));
  EXPECT_EQ(offset.load(), n);
}

TEST(Generators, ThreadsNeverDrawTheSameValue) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 3000;
  constexpr std::size_t kDrawsPerKind = std::size_t{kThreads} * kDraws;
  const std::uint64_t before = offset.load();
  // The outer vectors get their full size before the threads start, and each thread appends to its
  // own inner vectors, so no lock is needed.
  std::vector<std::vector<ID>> ids(kThreads);
  std::vector<std::vector<NodeID>> nodes(kThreads);
  {
    // The threads are joined at the end of this block, which makes their results complete and
    // visible to the checks after it.
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop goes on changing it.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kDraws; ++i) {
          ids[t].push_back(GenerateTestID());
          nodes[t].push_back(GenerateTestNodeID());
        }
      });
    }
  }
  // Each thread draws 3000 identifiers of each kind, so the counter moves by 2 * 24000 = 48000. A
  // lost update would leave it short.
  EXPECT_EQ(offset.load(), before + 2 * kDrawsPerKind);
  absl::flat_hash_set<ID> seenIDs;
  absl::flat_hash_set<NodeID> seenNodes;
  for (int t = 0; t < kThreads; ++t) {
    seenIDs.insert(ids[t].begin(), ids[t].end());
    seenNodes.insert(nodes[t].begin(), nodes[t].end());
  }
  EXPECT_EQ(seenIDs.size(), kDrawsPerKind);
  EXPECT_EQ(seenNodes.size(), kDrawsPerKind);
  // Together the draws took exactly the counter values in between.
  absl::flat_hash_set<NodeID> expected;
  // Which thread got which value is unknown, so the whole range is computed again. The entries are
  // cut to 20 bytes, so that identifiers of both kinds can be looked up in one set.
  for (std::uint64_t n = before + 1; n <= before + 2 * kDrawsPerKind; ++n) {
    const ID id = Empty.Prefix({n});
    NodeID node;
    std::copy_n(id.bytes.begin(), NodeIDLen, node.bytes.begin());
    expected.insert(node);
  }
  for (int t = 0; t < kThreads; ++t) {
    for (const ID& id : ids[t]) {
      NodeID node;
      std::copy_n(id.bytes.begin(), NodeIDLen, node.bytes.begin());
      // Erasing returns 0 for an entry that is missing or already taken, so a value drawn twice
      // fails, even when once as an ID and once as a NodeID.
      ASSERT_TRUE(expected.erase(node)) << id;
    }
    for (const NodeID& node : nodes[t]) ASSERT_TRUE(expected.erase(node));
  }
  // Anything left would be a counter value that was used up but given to no caller.
  EXPECT_TRUE(expected.empty());
}

}  // namespace
}  // namespace lcc::ids
