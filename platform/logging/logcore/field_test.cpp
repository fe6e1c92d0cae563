/*
 * Checks which type tag and text a value gets, how out-of-range times are clamped, and how
 * durations and times print. Tests that format a time set TZ and call tzset first, since the
 * formatter reads the process-wide local zone, and they leave it at UTC.
 */
#include "platform/logging/logcore/field.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>

namespace lcc::logcore {
namespace {

using namespace std::chrono_literals;

// Has a stream operator but no String() member, so it reaches the streaming branch of Value's
// constructor.
struct Streamable {
  int n;
  friend std::ostream& operator<<(std::ostream& os, const Streamable& s) {
    return os << "streamed-" << s.n;
  }
};
// Has no stream operator, so its text can come only from String().
struct Named {
  std::string_view String() const { return "named"; }
};

TEST(ValueTest, KindAndTextFollowTheType) {
  const auto t = std::chrono::system_clock::time_point(1710408413589ms);
  struct Case {
    Value v;
    ValueKind kind;
    std::string text;
  };
  // Must precede the Text() calls below: the zone matters when a time is formatted, not when its
  // Value is made.
  setenv("TZ", "UTC", 1);
  tzset();
  const Case cases[] = {
      {Value("text"), ValueKind::kString, "text"},
      {Value(std::string("owned")), ValueKind::kString, "owned"},
      {Value(std::string_view("view")), ValueKind::kString, "view"},
      {Value(7), ValueKind::kInt64, "7"},
      {Value(-7LL), ValueKind::kInt64, "-7"},
      {Value(7u), ValueKind::kUint64, "7"},
      {Value(~0ULL), ValueKind::kUint64, "18446744073709551615"},
      {Value(1.5), ValueKind::kFloat64, "1.5"},
      {Value(1e21), ValueKind::kFloat64, "1e+21"},
      {Value(true), ValueKind::kBool, "true"},
      {Value(1500ms), ValueKind::kDuration, "1.5s"},
      {Value(t), ValueKind::kTime, "2024-03-14T09:26:53.589Z"},
      {Value(errors::New("boom")), ValueKind::kError, "boom"},
      {Value(Error()), ValueKind::kError, "<nil>"},
      {Value(Streamable{3}), ValueKind::kString, "streamed-3"},
      {Value(Named{}), ValueKind::kString, "named"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.Kind(), c.kind) << c.text;
    EXPECT_EQ(c.v.Text(), c.text);
  }
}

TEST(ValueTest, ExtremeTimesAndDurationsSaturate) {
  // The nanosecond range ends near 2562047 hours, so both extremes have to be clamped rather than
  // converted.
  EXPECT_EQ(Value(std::chrono::hours::max()).Dur(), std::chrono::nanoseconds::max());
  EXPECT_EQ(Value(std::chrono::hours::min()).Dur(), std::chrono::nanoseconds::min());
  // This count fits in 64 bits as seconds, but not once multiplied by a billion.
  const std::chrono::sys_seconds far{std::chrono::seconds{9'223'371'974'719'179'007}};
  EXPECT_EQ(Value(far).Int(), std::numeric_limits<std::int64_t>::max());
}

// The rows sit around the unit borders, such as 999ns and 1500ns, and end with the one value whose
// magnitude does not fit a signed 64-bit count.
TEST(FormatDurationTest, Table) {
  const struct {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},         {1ns, "1ns"},
      {999ns, "999ns"},    {1500ns, "1.5\xC2\xB5s"},
      {1ms, "1ms"},        {250ms, "250ms"},
      {1001us, "1.001ms"}, {1s, "1s"},
      {1500ms, "1.5s"},    {90s, "1m30s"},
      {3600s, "1h0m0s"},   {3600s + 500ms, "1h0m0.5s"},
      {-1500ms, "-1.5s"},  {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
}

TEST(FormatTimeTest, LocalZoneWithOffset) {
  const auto t = std::chrono::system_clock::time_point(1710408413589ms);
  // POSIX zone strings count westwards, so CET-1 lies ahead of UTC and prints +0100, while
  // NST+3:30 prints -0330.
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(FormatTimeISO8601(t), "2024-03-14T10:26:53.589+0100");
  setenv("TZ", "NST+3:30", 1);
  tzset();
  EXPECT_EQ(FormatTimeISO8601(t), "2024-03-14T05:56:53.589-0330");
  setenv("TZ", "UTC", 1);
  tzset();
  // One millisecond before the epoch, where truncating instead of rounding down would give a
  // negative millisecond part.
  EXPECT_EQ(FormatTimeISO8601(t - 1710408413589ms - 1ms), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace lcc::logcore
