// The system's logging interface and its severity scale. Loggers are held by shared_ptr and are
// immutable but for one atomic level cell that a logger shares with all its children, so any
// call may come from several threads when the output sink serialises writes (the start-up
// loggers' sinks do).

#pragma once

#include <absl/functional/function_ref.h>
#include <absl/types/span.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "log/level/level.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/logging/logger.h"

namespace lcc::log {

// The integer severity of the level-taking operations: debug -4, info 0, warn 4, error 8. Any
// value is accepted and mapped by ranges.
using Severity = int;

using Field = logcore::Field;
using Value = logcore::Value;

// The same error value as the level package's (one identity).
inline const ::lcc::Error& ErrUnknownLevel = level::ErrUnknownLevel;

// A structured-record handler. None is ever attached in this system, so the type stays opaque.
class Handler;

// The system's logging interface. `ctx` lists are loose values read as key/value pairs: a key
// that is not text becomes its text form, and an odd last value is dropped.
//
// An unrecoverable failure is a C++ exception in flight: StopOnPanic works on the exception
// being handled, RecoverAndPanic and RecoverAndExit on one that escapes their action.
class Logger {
 public:
  virtual ~Logger() = default;

  // Writes at fatal level; the process ends after writing.
  virtual void Crit(std::string_view msg, absl::Span<const Value> ctx = {}) const = 0;
  virtual void Debug(std::string_view msg, absl::Span<const Value> ctx = {}) const = 0;
  // Whether the output core accepts the level; the context is not used.
  virtual bool Enabled(context::Context ctx, Severity level) const = 0;
  virtual bool EnabledLevel(Severity lvl) const = 0;
  virtual void Error(std::string_view msg, absl::Span<const Value> ctx = {}) const = 0;
  // Writes the fields at fatal level; the process ends after writing.
  virtual void Fatal(std::string_view msg, absl::Span<const Field> fields = {}) const = 0;
  // The level cell, as the anchor severity of its range.
  virtual Severity GetLevel() const = 0;
  virtual std::shared_ptr<log::Handler> Handler() const = 0;
  virtual void Info(std::string_view msg, absl::Span<const Value> ctx = {}) const = 0;
  // Converts ctx only if the level check admits the entry.
  virtual void Log(Severity level, std::string_view msg,
                   absl::Span<const Value> ctx = {}) const = 0;
  // Exactly With.
  virtual std::shared_ptr<Logger> New(absl::Span<const Value> ctx) const = 0;
  // Runs f; if an exception escapes it, writes "panic recovered" at error level, runs exit and
  // returns normally.
  virtual void RecoverAndExit(absl::FunctionRef<void()> f,
                              absl::FunctionRef<void()> exit) const = 0;
  // Runs f; if an exception escapes it, acts as StopOnPanic.
  virtual void RecoverAndPanic(absl::FunctionRef<void()> f) const = 0;
  // Stores the mapped level in the level cell shared by the whole family of loggers. Which
  // entries are written is still decided by the output core.
  virtual void SetLevel(Severity level) const = 0;
  // Flushes the output core; a flush error is ignored.
  virtual void Stop() const = 0;
  // Call from a catch block: writes "panic recovered" with the exception at fatal level (which
  // ends the process) and rethrows it should writing return. Outside a handler, does nothing.
  virtual void StopOnPanic() const = 0;
  // Writes at debug level.
  virtual void Trace(std::string_view msg, absl::Span<const Value> ctx = {}) const = 0;
  // Writes at debug level with the field level=verbo after the given ones.
  virtual void Verbo(std::string_view msg, absl::Span<const Field> fields = {}) const = 0;
  virtual void Warn(std::string_view msg, absl::Span<const Value> ctx = {}) const = 0;
  // A child with ctx as fields; the very same logger for an empty ctx.
  virtual std::shared_ptr<Logger> With(absl::Span<const Value> ctx) const = 0;
  virtual std::shared_ptr<Logger> WithFields(absl::Span<const Field> fields) const = 0;
  virtual std::shared_ptr<Logger> WithOptions(absl::Span<const logging::Option> opts) const = 0;
  // Logs p, less one trailing line feed, as an info message; always the full length and no
  // error, so that the logger can serve as a byte sink.
  virtual ::lcc::Result<std::size_t> Write(std::string_view p) const = 0;
  // Exactly Log.
  virtual void WriteLog(Severity level, std::string_view msg,
                        absl::Span<const Value> attrs = {}) const = 0;
};

// A facade over logger with a new level cell at info and no handler.
std::shared_ptr<Logger> NewBaseLogger(logging::Logger logger);

}  // namespace lcc::log
