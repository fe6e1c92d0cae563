#include "log/level/level.h"

#include <gtest/gtest.h>

#include <string>

namespace lcc::level {
namespace {

TEST(LevelTest, NamesOfEveryValue) {
  struct Case {
    int value;
    std::string_view upper, lower;
  };
  const Case cases[] = {
      {-9, "VERBO", "verbo"}, {-8, "DEBUG", "debug"}, {-7, "TRACE", "trace"},
      {-6, "INFO", "info"},   {-5, "WARN", "warn"},   {-4, "ERROR", "error"},
      {-3, "FATAL", "fatal"}, {-2, "OFF", "off"},     {-1, "UNKNO", "unkno"},
      {0, "UNKNO", "unkno"},  {-10, "UNKNO", "unkno"}, {127, "UNKNO", "unkno"},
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
    Level l = Level::kTrace;
    const Error err = UnmarshalJSON(bad, l);
    EXPECT_TRUE(errors::Is(err, ErrUnknownLevel)) << bad;
    EXPECT_EQ(l, Level::kTrace) << bad;
  }
}

}  // namespace
}  // namespace lcc::level
