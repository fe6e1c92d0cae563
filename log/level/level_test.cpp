/*
 * Pins down how levels become text and JSON and how JSON text becomes a level again. Fixed tables
 * cover the names, the round trip and the wording of errors. A randomised test then compares
 * UnmarshalJSON with a reference answer worked out through nlohmann::json. Tests of failing input
 * preset the target level, because a rejected text must leave it as it was.
 */
#include "log/level/level.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace lcc::level {
namespace {

// Only -9 to -2 have names. Their neighbours -10 and -1, zero and both ends of the signed byte
// range share the fallback name.
TEST(LevelTest, NamesOfEveryValue) {
  struct Case {
    int value;
    std::string_view upper, lower;
  };
  const Case cases[] = {
      {-9, "VERBO", "verbo"},   {-8, "DEBUG", "debug"},  {-7, "TRACE", "trace"},
      {-6, "INFO", "info"},     {-5, "WARN", "warn"},    {-4, "ERROR", "error"},
      {-3, "FATAL", "fatal"},   {-2, "OFF", "off"},      {-1, "UNKNO", "unkno"},
      {0, "UNKNO", "unkno"},    {-10, "UNKNO", "unkno"}, {127, "UNKNO", "unkno"},
      {-128, "UNKNO", "unkno"},
  };
  for (const Case& c : cases) {
    const auto l = static_cast<Level>(c.value);
    EXPECT_EQ(String(l), c.upper) << c.value;
    EXPECT_EQ(LowerString(l), c.lower) << c.value;
  }
}

TEST(LevelTest, JSONRoundTripsEveryNamedLevel) {
  for (int v = -9; v <= -2; ++v) {
    const auto l = static_cast<Level>(v);
    const std::string json = MarshalJSON(l);
    EXPECT_EQ(json, "\"" + std::string(String(l)) + "\"");
    Level back = Level::kOff;
    ASSERT_FALSE(UnmarshalJSON(json, back));
    EXPECT_EQ(back, l);
  }
  // A value without a name is still written, but the result does not read back: "UNKNO" is among
  // the rejected texts below.
  EXPECT_EQ(MarshalJSON(static_cast<Level>(5)), "\"UNKNO\"");
}

TEST(LevelTest, UnmarshalAcceptsEitherCase) {
  Level l = Level::kOff;
  ASSERT_FALSE(UnmarshalJSON("\"debug\"", l));
  EXPECT_EQ(l, Level::kDebug);
  ASSERT_FALSE(UnmarshalJSON(" \"Warn\" ", l));
  EXPECT_EQ(l, Level::kWarn);
}

TEST(LevelTest, UnmarshalRejectsAnythingElseAndLeavesTheLevel) {
  for (std::string_view bad : {"\"UNKNO\"", "\"\"", "\"inf o\"", "-6", "\"INFO", "null", "",
                               "[\"INFO\"]", "\"INFO\" \"WARN\"", "\"\xff\""}) {
    // None of the texts names kTrace, so a stray store would show up in the second check.
    Level l = Level::kTrace;
    const Error err = UnmarshalJSON(bad, l);
    EXPECT_TRUE(errors::Is(err, ErrUnknownLevel)) << bad;
    EXPECT_EQ(l, Level::kTrace) << bad;
  }
}

// A run of sevens is a valid JSON number, so the input fails for its type and the message quotes
// it.
TEST(LevelTest, ANonStringIsQuotedUpTo64Bytes) {
  // At the limit nothing is cut; one past it the 65th byte is left out.
  const std::string at(64, '7');
  const std::string past = at + "8";
  for (const std::string& json : {at, past}) {
    Level l = Level::kTrace;
    EXPECT_EQ(UnmarshalJSON(json, l).Message(),
              "level is not a JSON string: " + at + ": unknown log level")
        << json.size();
  }
}

// Any JSON string that names a level in any mix of cases, escapes and whitespace included, as
// the JSON library reads it; nothing else.
TEST(LevelTest, UnmarshalAcceptsWhatTheJSONParserReadsAsAName) {
  constexpr std::string_view kNames[] = {"VERBO", "DEBUG", "TRACE", "INFO",
                                         "WARN",  "ERROR", "FATAL", "OFF"};
  constexpr Level kLevels[] = {Level::kVerbo, Level::kDebug, Level::kTrace, Level::kInfo,
                               Level::kWarn,  Level::kError, Level::kFatal, Level::kOff};
  // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937 rng(8);
  int accepted = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string name(kNames[rng() % 8]);
    switch (rng() % 8) {
      case 0: name.pop_back(); break;
      case 1: name += name.back(); break;
      case 2: name[rng() % name.size()] = "xI\xc4\xb1"[rng() % 4]; break;
      default: break;
    }
    std::string body;
    for (const char c : name) {
      const char cased =
          rng() % 2 ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (rng() % 10 == 0) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(cased));
        body += escaped;
      } else {
        body += cased;
      }
    }
    const std::string space[] = {"", " ", "\t", "\n", "\r"};
    std::string json = space[rng() % 5] + "\"" + body + "\"" + space[rng() % 5];
    // This removes the closing quote, or just a trailing space character, which leaves the text
    // valid.
    if (rng() % 20 == 0) json.pop_back();
    if (rng() % 20 == 0) json = body;

    std::optional<Level> want;
    // Without exceptions, malformed text gives a discarded value, which is not a string, so want
    // stays empty.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_string()) {
      std::string upper = parsed.get<std::string>();
      for (char& c : upper) {
        // Folding is limited to ASCII, so no other character can turn into a letter of a name.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      for (int i = 0; i < 8; ++i) {
        if (upper == kNames[i]) want = kLevels[i];
      }
    }
    Level l = Level::kTrace;
    const Error err = UnmarshalJSON(json, l);
    ASSERT_EQ(!err, want.has_value()) << testing::PrintToString(json) << ": " << err;
    ASSERT_EQ(l, want.value_or(Level::kTrace)) << testing::PrintToString(json);
    if (err) {
      ASSERT_TRUE(errors::Is(err, ErrUnknownLevel)) << testing::PrintToString(json);
    }
    accepted += want.has_value();
  }
  // About 3125 of the 5000 names stay unaltered, and lost quotes bring the accepted count to
  // roughly 2900.
  EXPECT_GT(accepted, 1000);  // the mix holds both kinds
  EXPECT_LT(accepted, 4500);
}

}  // namespace
}  // namespace lcc::level
