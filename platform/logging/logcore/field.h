// Typed fields and loose values of log entries, and the text forms of times and spans. A Value
// owns a copy of any text it is given, so a field outlives what it was made from; fields are
// plain values, shared with nothing.

#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/errors/error.h"

namespace lcc::logcore {

using TimePoint = std::chrono::system_clock::time_point;

// The type tag of a value.
enum class ValueKind : std::uint8_t {
  kString,
  kInt64,
  kUint64,
  kFloat64,
  kBool,
  kDuration,
  kTime,
  kError,
};

namespace internal {
template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};
template <class T>
struct IsSysTime : std::false_type {};
template <class D>
struct IsSysTime<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

// Nanoseconds of d, held at the ends of the 64-bit range instead of overflowing.
template <class R, class P>
std::int64_t SaturatingNanos(std::chrono::duration<R, P> d) {
  using std::chrono::nanoseconds;
  constexpr auto hi = std::chrono::duration_cast<std::chrono::duration<R, P>>(nanoseconds::max());
  constexpr auto lo = std::chrono::duration_cast<std::chrono::duration<R, P>>(nanoseconds::min());
  if (d >= hi) return std::numeric_limits<std::int64_t>::max();
  if (d <= lo) return std::numeric_limits<std::int64_t>::min();
  return std::chrono::duration_cast<nanoseconds>(d).count();
}
}  // namespace internal

// A loosely typed value: text, a signed or unsigned integer, a double, a bool, a span of time,
// a point in time, an error, or any other value held as its text form (a String() member or
// the stream output operator).
class Value {
 public:
  Value() = default;

  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, Value>)
      Value(T&& v) {  // NOLINT: implicit, so that braced lists of loose values read naturally
    using D = std::remove_cvref_t<T>;
    if constexpr (std::same_as<D, bool>) {
      kind_ = ValueKind::kBool;
      num_.b = v;
    } else if constexpr (std::same_as<D, std::string>) {
      str_ = std::forward<T>(v);
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
      str_ = std::string_view(v);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      kind_ = ValueKind::kInt64;
      num_.i = v;
    } else if constexpr (std::is_integral_v<D>) {
      kind_ = ValueKind::kUint64;
      num_.u = v;
    } else if constexpr (std::is_floating_point_v<D>) {
      kind_ = ValueKind::kFloat64;
      num_.f = static_cast<double>(v);
    } else if constexpr (internal::IsDuration<D>::value) {
      kind_ = ValueKind::kDuration;
      num_.i = internal::SaturatingNanos(v);
    } else if constexpr (internal::IsSysTime<D>::value) {
      kind_ = ValueKind::kTime;
      num_.i = internal::SaturatingNanos(v.time_since_epoch());
    } else if constexpr (std::same_as<D, ::lcc::Error>) {
      kind_ = ValueKind::kError;
      str_ = v ? v.Message() : std::string("<nil>");
    } else if constexpr (requires { std::string(v.String()); }) {
      str_ = std::string(v.String());
    } else if constexpr (requires(std::ostream & os) { os << v; }) {
      std::ostringstream os;
      os << v;
      str_ = std::move(os).str();
    } else {
      static_assert(sizeof(D) == 0, "a loose value needs a text form");
    }
  }

  ValueKind Kind() const noexcept { return kind_; }
  // The text of a String value, or the message of an Error value.
  std::string_view Str() const noexcept { return str_; }
  std::int64_t Int() const noexcept { return num_.i; }
  std::uint64_t Uint() const noexcept { return num_.u; }
  double Float() const noexcept { return num_.f; }
  bool Bool() const noexcept { return num_.b; }
  std::chrono::nanoseconds Dur() const noexcept { return std::chrono::nanoseconds(num_.i); }
  TimePoint Time() const noexcept {
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(num_.i)));
  }

  // The value's natural text form: text as is, numbers in decimal, true/false, a span of time
  // as FormatDuration, a point in time as FormatTimeISO8601, an error as its message.
  std::string Text() const;

 private:
  ValueKind kind_ = ValueKind::kString;
  union {
    std::int64_t i;
    std::uint64_t u;
    double f;
    bool b;
  } num_{.i = 0};
  std::string str_;
};

// A typed key/value field of an entry.
struct Field {
  std::string key;
  Value value;
};

inline Field String(std::string key, std::string_view v) { return {std::move(key), Value(v)}; }
inline Field Int64(std::string key, std::int64_t v) { return {std::move(key), Value(v)}; }
inline Field Uint64(std::string key, std::uint64_t v) { return {std::move(key), Value(v)}; }
inline Field Float64(std::string key, double v) { return {std::move(key), Value(v)}; }
inline Field Bool(std::string key, bool v) { return {std::move(key), Value(v)}; }
inline Field Duration(std::string key, std::chrono::nanoseconds v) {
  return {std::move(key), Value(v)};
}
inline Field Time(std::string key, TimePoint v) { return {std::move(key), Value(v)}; }
// A field whose type tag follows the value's type.
template <class T>
Field Any(std::string key, T&& v) {
  return {std::move(key), Value(std::forward<T>(v))};
}

// A span of time as text: "0s", "1.5µs", "250ms", "2m30s", "1h0m0.5s".
std::string FormatDuration(std::chrono::nanoseconds d);
// A point in time in the local time zone, with milliseconds and the zone offset:
// "2024-03-14T09:26:53.589+0100" ("Z" for UTC).
std::string FormatTimeISO8601(TimePoint t);
// The same into buf, for callers that must not allocate; returns its length.
std::size_t FormatTimeISO8601(TimePoint t, std::span<char, 32> buf);

}  // namespace lcc::logcore
