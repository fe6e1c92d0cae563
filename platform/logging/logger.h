// The structured logger and its construction options. A Logger is a value that shares its
// output core and error sink by pointer with the loggers made from it; copying and logging are
// safe from several threads when the sink serialises writes (the sinks a Config opens do).

#pragma once

#include <absl/types/span.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/logging/logcore/core.h"

namespace lcc::logging {

class Logger;
class SugaredLogger;

// Where a logging call is made, taken from the default arguments of Current() (the compiler
// fills them in at the call site; clang 14 offers no std::source_location with this library).
struct CallSite {
  const char* file = "";
  int line = 0;
  const char* function = "";

  static constexpr CallSite Current(const char* file = __builtin_FILE(),
                                    int line = __builtin_LINE(),
                                    const char* function = __builtin_FUNCTION()) noexcept {
    return {file, line, function};
  }
};

// A construction option of a Logger.
class Option {
 public:
  explicit Option(std::function<void(Logger&)> apply) : apply_(std::move(apply)) {}
  void Apply(Logger& l) const { apply_(l); }

 private:
  std::function<void(Logger&)> apply_;
};

// Annotates every written entry with the place the logging call was made from.
Option AddCaller();
// Replaces the output core by what wrap makes of it.
Option WrapCore(std::function<std::shared_ptr<logcore::Core>(std::shared_ptr<logcore::Core>)> wrap);
// Records the call stack in entries at level l or above.
Option AddStacktrace(logcore::Level l);
// Where failures to write entries are reported (standard error by default).
Option ErrorOutput(std::shared_ptr<logcore::WriteSyncer> w);

// The structured, levelled logger: a cheap value over a shared output core. Writing at fatal
// level ends the process with status 1 after the entry is written and flushed, whether or not
// the core accepts the entry.
class Logger {
 public:
  // A logger that writes nothing.
  Logger();

  const std::shared_ptr<logcore::Core>& Core() const noexcept { return core_; }

  // A child that adds fields to every entry.
  Logger With(absl::Span<const logcore::Field> fields) const;
  // A child with opts applied.
  Logger WithOptions(absl::Span<const Option> opts) const;
  // A child whose entries carry this logger's name with name appended ("a.b").
  Logger Named(std::string_view name) const;
  // The loosely typed form of this logger.
  SugaredLogger Sugar() const;

  // The admission record for an entry of level l with message msg; absent if no core admits
  // it (and the level does not end the process).
  logcore::CheckedEntry Check(logcore::Level l, std::string_view msg,
                              CallSite loc = CallSite::Current()) const;

  void Debug(std::string_view msg, absl::Span<const logcore::Field> fields = {},
             CallSite loc = CallSite::Current()) const {
    Write(logcore::Level::kDebug, msg, fields, loc);
  }
  void Info(std::string_view msg, absl::Span<const logcore::Field> fields = {},
            CallSite loc = CallSite::Current()) const {
    Write(logcore::Level::kInfo, msg, fields, loc);
  }
  void Warn(std::string_view msg, absl::Span<const logcore::Field> fields = {},
            CallSite loc = CallSite::Current()) const {
    Write(logcore::Level::kWarn, msg, fields, loc);
  }
  void Error(std::string_view msg, absl::Span<const logcore::Field> fields = {},
             CallSite loc = CallSite::Current()) const {
    Write(logcore::Level::kError, msg, fields, loc);
  }
  // Writes, flushes and ends the process with status 1.
  void Fatal(std::string_view msg, absl::Span<const logcore::Field> fields = {},
             CallSite loc = CallSite::Current()) const {
    Write(logcore::Level::kFatal, msg, fields, loc);
  }

  // Flushes the output core.
  ::lcc::Error Sync() const;

 private:
  friend Logger New(std::shared_ptr<logcore::Core> core, absl::Span<const Option> opts);
  friend Option AddCaller();
  friend Option WrapCore(
      std::function<std::shared_ptr<logcore::Core>(std::shared_ptr<logcore::Core>)> wrap);
  friend Option AddStacktrace(logcore::Level l);
  friend Option ErrorOutput(std::shared_ptr<logcore::WriteSyncer> w);

  void Write(logcore::Level l, std::string_view msg, absl::Span<const logcore::Field> fields,
             const CallSite& loc) const;

  std::shared_ptr<logcore::Core> core_;
  std::shared_ptr<logcore::WriteSyncer> errorOutput_;
  std::string name_;
  bool addCaller_ = false;
  std::optional<logcore::Level> addStack_;
};

// A logger over core with opts applied in order.
Logger New(std::shared_ptr<logcore::Core> core, absl::Span<const Option> opts = {});

// The loosely typed form of a Logger, which the facade keeps beside the logger it wraps.
// Nothing logs through it, so it offers only the way back to the typed logger.
class SugaredLogger {
 public:
  explicit SugaredLogger(Logger base) : base_(std::move(base)) {}

  const Logger& Desugar() const noexcept { return base_; }

 private:
  Logger base_;
};

}  // namespace lcc::logging
