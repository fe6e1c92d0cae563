// The facade's output defaults (colours, time and level encoders, encoder configurations) and
// its start-up state. Init fills the tables and builds the two loggers once, on whichever thread
// calls it first; the tables are plain maps, read-only once it has returned.

#pragma once

#include <absl/container/flat_hash_map.h>

#include <memory>
#include <string>
#include <string_view>

#include "log/level/level.h"
#include "log/log.h"
#include "platform/logging/config.h"
#include "platform/logging/logcore/encoder.h"

namespace lcc::log {

// A terminal escape sequence.
class Color {
 public:
  constexpr explicit Color(std::string_view sequence) : sequence_(sequence) {}
  constexpr std::string_view Sequence() const noexcept { return sequence_; }
  // The colour, then text, then the reset sequence.
  std::string Wrap(std::string_view text) const;

  friend bool operator==(const Color&, const Color&) = default;

 private:
  std::string_view sequence_;
};

inline constexpr Color kReset{"\x1b[0;0m"};
inline constexpr Color kRed{"\x1b[0;31m"};
inline constexpr Color kYellow{"\x1b[0;33m"};
inline constexpr Color kBoldYellow{"\x1b[1;33m"};
inline constexpr Color kBoldMagenta{"\x1b[1;35m"};
inline constexpr Color kBoldBlue{"\x1b[1;34m"};
inline constexpr Color kBoldGreen{"\x1b[1;32m"};

// Filled at start-up (Init): one colour for each named level except OFF.
extern absl::flat_hash_map<level::Level, Color> levelToColor;
// Filled at start-up from levelToColor: each level's upper-case name in its colour.
extern absl::flat_hash_map<level::Level, std::string> levelToCapitalColorString;

// Writes a point in time in the local time zone as "[03-14|09:26:53.589]".
void termTimeEncoder(logcore::TimePoint t, logcore::PrimitiveEncoder& enc);

// Writes the level number, taken as a level::Level, in lower case. The logger's own level
// numbers (debug -1 to fatal 5) have no such name and all come out as "unkno".
void jsonLevelEncoder(logcore::Level l, logcore::PrimitiveEncoder& enc);

inline constexpr logcore::EncoderConfig defaultEncoderConfig{
    .messageKey = "msg",
    .levelKey = "level",
    .timeKey = "timestamp",
    .nameKey = "logger",
    .callerKey = "caller",
    .functionKey = "",
    .stacktraceKey = "stacktrace",
    .lineEnding = "",
    .encodeLevel = nullptr,
    .encodeTime = nullptr,
    .encodeDuration = logcore::StringDurationEncoder,
    .encodeCaller = logcore::ShortCallerEncoder,
    .consoleSeparator = "",
};

inline constexpr logcore::EncoderConfig jsonEncoderConfig = [] {
  logcore::EncoderConfig c = defaultEncoderConfig;
  c.encodeLevel = jsonLevelEncoder;
  c.encodeTime = logcore::ISO8601TimeEncoder;
  c.encodeDuration = logcore::NanosDurationEncoder;
  return c;
}();

// The configuration the two start-up loggers are built from: the production one with stack
// traces off, console lines, capital level names and ISO-8601 times.
logging::Config StartupConfig();

// Built at start-up (Init), each with its own output core: a callerCore around the sampling
// core around the writing core, on standard error. Nothing in this system writes to them.
extern std::shared_ptr<Logger> globalLogger;
extern std::shared_ptr<Logger> root;

// Sets this package's start-up state, once: the colour tables, the internal package list and
// the two loggers. Writes nothing.
void Init();

}  // namespace lcc::log
