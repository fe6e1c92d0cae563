// The facade's implementation and its conversions, for the facade's own files and tests. A
// logger and the children it makes share one output core and one level cell, nothing else, so
// every call is as safe across threads as that core.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "log/log.h"

namespace lcc::log {

// Severity to the logger's levels, by ranges: up to -4 debug, to 0 info, to 4 warn, to 8
// error, above fatal.
logcore::Level toCoreLevel(Severity s) noexcept;
// Back: debug -4, info 0, warn 4, error 8, the failure levels and fatal 12, anything else 0.
Severity fromCoreLevel(logcore::Level l) noexcept;
// Loose key/value pairs to fields (see Logger).
std::vector<Field> contextToFields(absl::Span<const Value> ctx);

// The one implementation of Logger. Never changed once made, except for the value in the
// level cell.
class baseLogger final : public Logger, public std::enable_shared_from_this<baseLogger> {
 public:
  baseLogger(logging::Logger logger, std::shared_ptr<std::atomic<std::int32_t>> lvl,
             std::shared_ptr<log::Handler> handler);

  void Crit(std::string_view msg, absl::Span<const Value> ctx) const override;
  void Debug(std::string_view msg, absl::Span<const Value> ctx) const override;
  bool Enabled(context::Context ctx, Severity lvl) const override;
  bool EnabledLevel(Severity lvl) const override;
  void Error(std::string_view msg, absl::Span<const Value> ctx) const override;
  void Fatal(std::string_view msg, absl::Span<const Field> fields) const override;
  Severity GetLevel() const override;
  std::shared_ptr<log::Handler> Handler() const override;
  void Info(std::string_view msg, absl::Span<const Value> ctx) const override;
  void Log(Severity lvl, std::string_view msg, absl::Span<const Value> ctx) const override;
  std::shared_ptr<Logger> New(absl::Span<const Value> ctx) const override;
  void RecoverAndExit(absl::FunctionRef<void()> f, absl::FunctionRef<void()> exit) const override;
  void RecoverAndPanic(absl::FunctionRef<void()> f) const override;
  void SetLevel(Severity lvl) const override;
  void Stop() const override;
  void StopOnPanic() const override;
  void Trace(std::string_view msg, absl::Span<const Value> ctx) const override;
  void Verbo(std::string_view msg, absl::Span<const Field> fields) const override;
  void Warn(std::string_view msg, absl::Span<const Value> ctx) const override;
  std::shared_ptr<Logger> With(absl::Span<const Value> ctx) const override;
  std::shared_ptr<Logger> WithFields(absl::Span<const Field> fields) const override;
  std::shared_ptr<Logger> WithOptions(absl::Span<const logging::Option> opts) const override;
  ::lcc::Result<std::size_t> Write(std::string_view p) const override;
  void WriteLog(Severity lvl, std::string_view msg, absl::Span<const Value> attrs) const override;

  logging::Logger logger;
  logging::SugaredLogger sugar;  // kept for holders of the loose form; unused here
  std::shared_ptr<std::atomic<std::int32_t>> level;  // shared with every child
  std::shared_ptr<log::Handler> handler;             // always empty

 private:
  std::shared_ptr<Logger> Child(logging::Logger l) const;
};

}  // namespace lcc::log
