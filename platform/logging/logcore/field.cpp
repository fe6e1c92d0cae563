/*
 * Turns typed log values, time spans and time points into text. Value::Text chooses a form by the
 * type tag and hands durations and times to the two formatters, which can also be called directly.
 * The buffer form of FormatTimeISO8601 does the work and the string form wraps it. Time text
 * depends on the process's local zone at the moment of formatting.
 */
#include "platform/logging/logcore/field.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace lcc::logcore {
namespace {

void AppendFloat(std::string& out, double v) {
  char buf[32];
  // Without a format argument to_chars gives the shortest digits that read back as the same
  // double, so 1e21 becomes 1e+21. That takes at most 24 characters, which is why the result's
  // error code is not looked at.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Appends v / unit with the remainder as trimmed decimal digits: 1500 / 1000 -> "1.5".
void AppendScaled(std::string& out, std::uint64_t v, std::uint64_t unit, int digits) {
  out += std::to_string(v / unit);
  std::uint64_t frac = v % unit;
  if (frac == 0) return;
  char buf[16];
  // The zero padding keeps each digit's place: 1001000 over 1000000 leaves 1000, padded to 001000
  // and trimmed to 001, giving 1.001. So digits must equal the number of zeros in unit.
  std::snprintf(buf, sizeof buf, "%0*llu", digits, static_cast<unsigned long long>(frac));
  std::string_view f(buf);
  f = f.substr(0, f.find_last_not_of('0') + 1);
  out += '.';
  out += f;
}

}  // namespace

std::string Value::Text() const {
  switch (kind_) {
    case ValueKind::kString:
    case ValueKind::kError: return str_;
    case ValueKind::kInt64: return std::to_string(num_.i);
    case ValueKind::kUint64: return std::to_string(num_.u);
    case ValueKind::kFloat64: {
      std::string out;
      AppendFloat(out, num_.f);
      return out;
    }
    case ValueKind::kBool: return num_.b ? "true" : "false";
    case ValueKind::kDuration: return FormatDuration(Dur());
    case ValueKind::kTime: return FormatTimeISO8601(Time());
  }
  return str_;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t v = d.count();
  if (v == 0) return "0s";
  std::string out;
  auto u = static_cast<std::uint64_t>(v);
  if (v < 0) {
    out += '-';
    // Negates in unsigned arithmetic, because the lowest 64-bit value has no positive signed
    // counterpart; here it becomes 2^63.
    u = ~u + 1;
  }
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  constexpr std::uint64_t kMinute = 60 * kSecond, kHour = 60 * kMinute;
  if (u < kMicro) {
    out += std::to_string(u);
    out += "ns";
  } else if (u < kMilli) {
    AppendScaled(out, u, kMicro, 3);
    out += "\xC2\xB5s";  // µs
  } else if (u < kSecond) {
    AppendScaled(out, u, kMilli, 6);
    out += "ms";
  } else {
    const std::uint64_t h = u / kHour, m = u % kHour / kMinute;
    if (h > 0) out += std::to_string(h) + "h";
    // Once hours are printed, zero minutes are too: 3600.5 s gives 1h0m0.5s.
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    AppendScaled(out, u % kMinute, kSecond, 9);
    out += 's';
  }
  return out;
}

std::size_t FormatTimeISO8601(TimePoint t, std::span<char, 32> buf) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch());
  // Rounds down rather than towards zero, so ms stays within 0 to 999 before 1970: -1 ms gives
  // second -1 and ms 999.
  const auto secs = floor<seconds>(sinceEpoch);
  const int ms = static_cast<int>((sinceEpoch - secs).count());
  const auto tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  // Nanosecond time points span the years 1677 to 2262: four digits always do.
  char* p = buf.data();
  const auto digits = [&p](int v, int width) {
    // Fills from the rightmost digit, which pads with zeros on the left.
    for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
    p += width;
  };
  digits(tm.tm_year + 1900, 4);
  *p++ = '-';
  digits(tm.tm_mon + 1, 2);
  *p++ = '-';
  digits(tm.tm_mday, 2);
  *p++ = 'T';
  digits(tm.tm_hour, 2);
  *p++ = ':';
  digits(tm.tm_min, 2);
  *p++ = ':';
  digits(tm.tm_sec, 2);
  *p++ = '.';
  digits(ms, 3);
  // Seconds east of UTC: -12600 prints as -0330. With an offset the text is 28 characters long,
  // within the 32 of buf.
  const long off = tm.tm_gmtoff;
  if (off == 0) {
    *p++ = 'Z';
  } else {
    const long a = off < 0 ? -off : off;
    *p++ = off < 0 ? '-' : '+';
    digits(static_cast<int>(a / 3600), 2);
    digits(static_cast<int>(a % 3600 / 60), 2);
  }
  return static_cast<std::size_t>(p - buf.data());
}

std::string FormatTimeISO8601(TimePoint t) {
  std::array<char, 32> buf;
  return std::string(buf.data(), FormatTimeISO8601(t, buf));
}

}  // namespace lcc::logcore
