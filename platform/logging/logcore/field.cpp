#include "platform/logging/logcore/field.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace lcc::logcore {
namespace {

void appendFloat(std::string& out, double v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Appends v / unit with the remainder as trimmed decimal digits: 1500 / 1000 -> "1.5".
void appendScaled(std::string& out, std::uint64_t v, std::uint64_t unit, int digits) {
  out += std::to_string(v / unit);
  std::uint64_t frac = v % unit;
  if (frac == 0) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*llu", digits, static_cast<unsigned long long>(frac));
  std::string_view f(buf);
  f = f.substr(0, f.find_last_not_of('0') + 1);
  out += '.';
  out += f;
}

}  // namespace

std::string Value::Text() const {
  switch (kind_) {
    case ValueKind::String:
    case ValueKind::Error:
      return str_;
    case ValueKind::Int64:
      return std::to_string(num_.i);
    case ValueKind::Uint64:
      return std::to_string(num_.u);
    case ValueKind::Float64: {
      std::string out;
      appendFloat(out, num_.f);
      return out;
    }
    case ValueKind::Bool:
      return num_.b ? "true" : "false";
    case ValueKind::Duration:
      return FormatDuration(Dur());
    case ValueKind::Time:
      return FormatTimeISO8601(Time());
  }
  return str_;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t v = d.count();
  if (v == 0) return "0s";
  std::string out;
  std::uint64_t u = static_cast<std::uint64_t>(v);
  if (v < 0) {
    out += '-';
    u = ~u + 1;
  }
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  constexpr std::uint64_t kMinute = 60 * kSecond, kHour = 60 * kMinute;
  if (u < kMicro) {
    out += std::to_string(u);
    out += "ns";
  } else if (u < kMilli) {
    appendScaled(out, u, kMicro, 3);
    out += "\xC2\xB5s";  // µs
  } else if (u < kSecond) {
    appendScaled(out, u, kMilli, 6);
    out += "ms";
  } else {
    const std::uint64_t h = u / kHour, m = u % kHour / kMinute;
    if (h > 0) out += std::to_string(h) + "h";
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    appendScaled(out, u % kMinute, kSecond, 9);
    out += 's';
  }
  return out;
}

std::string FormatTimeISO8601(TimePoint t) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(sinceEpoch);
  const auto ms = (sinceEpoch - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                        static_cast<int>(ms));
  std::string out(buf, static_cast<std::size_t>(n));
  const long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    const long a = off < 0 ? -off : off;
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", off < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
    out += buf;
  }
  return out;
}

}  // namespace lcc::logcore
