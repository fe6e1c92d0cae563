// The entry encoders (JSON, console), their configuration and the item encoders. Nothing here
// keeps mutable state: an encoder appends to a buffer its caller owns, so one encoder and its
// With children serve any number of threads.

#pragma once

#include <absl/types/span.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/logging/logcore/entry.h"

namespace lcc::logcore {

// Where the configurable encoders below put one value: a JSON value in the JSON encoder, an
// element of the line in the console encoder. Each encoder appends exactly one value.
class PrimitiveEncoder {
 public:
  virtual void AppendString(std::string_view v) = 0;
  virtual void AppendInt64(std::int64_t v) = 0;
  virtual void AppendFloat64(double v) = 0;

 protected:
  ~PrimitiveEncoder() = default;
};

using LevelEncoder = void (*)(Level, PrimitiveEncoder&);
using TimeEncoder = void (*)(TimePoint, PrimitiveEncoder&);
using DurationEncoder = void (*)(std::chrono::nanoseconds, PrimitiveEncoder&);
using CallerEncoder = void (*)(const EntryCaller&, PrimitiveEncoder&);

void LowercaseLevelEncoder(Level l, PrimitiveEncoder& enc);   // "info"
void CapitalLevelEncoder(Level l, PrimitiveEncoder& enc);     // "INFO"
void EpochTimeEncoder(TimePoint t, PrimitiveEncoder& enc);    // seconds since the epoch, a float
void ISO8601TimeEncoder(TimePoint t, PrimitiveEncoder& enc);  // FormatTimeISO8601
void SecondsDurationEncoder(std::chrono::nanoseconds d, PrimitiveEncoder& enc);  // a float
void NanosDurationEncoder(std::chrono::nanoseconds d, PrimitiveEncoder& enc);    // an integer
void StringDurationEncoder(std::chrono::nanoseconds d, PrimitiveEncoder& enc);   // FormatDuration
void ShortCallerEncoder(const EntryCaller& c, PrimitiveEncoder& enc);  // EntryCaller::TrimmedPath

// Keys and encoders of the entry encoders. An empty key leaves its item out; an empty encoder
// writes its item in the default form (level in lower case, times as integer nanoseconds since
// the epoch, durations as integer nanoseconds, callers in the short form). Keys and separator
// are views: configurations are made from literals.
struct EncoderConfig {
  std::string_view messageKey{};
  std::string_view levelKey{};
  std::string_view timeKey{};
  std::string_view nameKey{};
  std::string_view callerKey{};
  std::string_view functionKey{};
  std::string_view stacktraceKey{};
  std::string_view lineEnding{};  // empty: "\n"
  LevelEncoder encodeLevel = nullptr;
  TimeEncoder encodeTime = nullptr;
  DurationEncoder encodeDuration = nullptr;
  CallerEncoder encodeCaller = nullptr;
  std::string_view consoleSeparator{};  // empty: a tab
};

// Turns entries into lines. Immutable once made, so one encoder serves any number of threads.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // An encoder that also writes fields on every entry, after the ones this one adds.
  virtual std::shared_ptr<const Encoder> With(absl::Span<const Field> fields) const = 0;
  // Appends the encoded entry, with its line ending, to out.
  virtual void EncodeEntry(const Entry& ent, absl::Span<const Field> fields,
                           std::string& out) const = 0;
};

// One JSON object per entry: level, time, name, caller, function, message, the added fields,
// the entry's fields, stack trace. Any text gives valid JSON (invalid UTF-8 becomes U+FFFD).
std::shared_ptr<const Encoder> NewJSONEncoder(const EncoderConfig& cfg);
// Human-readable lines: time, level, name, caller, function and message as separated
// elements, then the fields as one JSON object, then the stack trace on lines of its own.
std::shared_ptr<const Encoder> NewConsoleEncoder(const EncoderConfig& cfg);

}  // namespace lcc::logcore
