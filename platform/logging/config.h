// Building a logger from a configuration, and the production configuration. Configurations are
// plain values; Build may run on any thread, and the sinks it opens serialise writes with a
// mutex, so the loggers it builds may be shared between threads.

#pragma once

#include <absl/types/span.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/error.h"
#include "platform/logging/logger.h"

namespace lcc::logging {

// Per one-second tick: the first `initial` entries with the same level and message, then every
// `thereafter`-th.
struct SamplingConfig {
  std::uint64_t initial = 0;
  std::uint64_t thereafter = 0;
};

// How to build a logger. Built loggers annotate entries with their callers.
struct Config {
  logcore::Level level = logcore::Level::kInfo;
  // Otherwise entries from the error level on carry the call stack.
  bool disableStacktrace = false;
  std::optional<SamplingConfig> sampling;
  std::string encoding;  // "json" or "console"
  logcore::EncoderConfig encoderConfig;
  // Only "stderr" is supported; Build refuses any other name.
  std::string outputPath = "stderr";
  std::string errorOutputPath = "stderr";

  // Builds the logger into out, with opts applied after the configured ones. On an unknown
  // encoding or output path, returns an error that says which and leaves out unchanged.
  [[nodiscard]] ::lcc::Error Build(Logger& out, absl::Span<const Option> opts = {}) const;
};

// Keys "ts", "level", "logger", "caller", "msg", "stacktrace"; no function key; line feed
// endings; lower-case levels; seconds since the epoch; durations in seconds; short callers.
logcore::EncoderConfig NewProductionEncoderConfig();

// Level info, stack traces from the error level, sampling 100 then every 100th, JSON encoding,
// the production encoder settings, output and error output on standard error.
Config NewProductionConfig();

}  // namespace lcc::logging
