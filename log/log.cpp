/*
 * Implements the Logger interface as a thin layer over a structured logger: loose key/value lists
 * become fields, integer severities become core levels, and the call is passed on. Derived loggers
 * come from Child, which hands on the same level cell, so SetLevel on one shows in GetLevel on its
 * relatives. That cell does not gate output; EnabledLevel asks the core and Log asks the wrapped
 * logger. The recovery methods turn the exception being handled into a log entry.
 */
#include <cxxabi.h>

#include <exception>
#include <string>

#include "log/base_logger_internal.h"

namespace lcc::log {
namespace {

// The exception being handled, as text. Only for use inside a handler; a thread being
// cancelled is let through untouched.
std::string CaughtText() {
  try {
    // Rethrows the current exception so that the clauses below can sort it by type. With no
    // exception being handled, this would call std::terminate.
    throw;
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

// Upper bounds are inclusive: -4 is debug, -3 is info, 1 is warn and 9 is fatal. Going back
// through fromCoreLevel gives the anchor of the range, so 2 returns as 4.
logcore::Level toCoreLevel(Severity s) noexcept {
  using logcore::Level;
  if (s <= -4) return Level::kDebug;
  if (s <= 0) return Level::kInfo;
  if (s <= 4) return Level::kWarn;
  if (s <= 8) return Level::kError;
  return Level::kFatal;
}

Severity fromCoreLevel(logcore::Level l) noexcept {
  using logcore::Level;
  switch (l) {
    case Level::kDebug: return -4;
    case Level::kInfo: return 0;
    case Level::kWarn: return 4;
    case Level::kError: return 8;
    case Level::kCritical:
    case Level::kAlert:
    case Level::kFatal: return 12;
  }
  // Reached for a number that is no enumerator, which then reads as info.
  return 0;
}

std::vector<Field> contextToFields(absl::Span<const Value> ctx) {
  std::vector<Field> fields;
  if (ctx.size() < 2) return fields;
  fields.reserve(ctx.size() / 2);
  // Testing i + 1 keeps the value at i + 1 in range: with three values only i = 0 runs and the
  // third is dropped. Repeated keys are kept in order, not merged.
  for (std::size_t i = 0; i + 1 < ctx.size(); i += 2) {
    const Value& k = ctx[i];
    std::string key = k.Kind() == logcore::ValueKind::kString ? std::string(k.Str()) : k.Text();
    fields.push_back(Field{std::move(key), ctx[i + 1]});
  }
  return fields;
}

std::shared_ptr<Logger> NewBaseLogger(logging::Logger logger) {
  // Each call makes its own level cell, so two facades over one logger do not share a level. It
  // starts at info whatever threshold the core has.
  return std::make_shared<baseLogger>(
      std::move(logger),
      std::make_shared<std::atomic<std::int32_t>>(static_cast<std::int32_t>(logcore::Level::kInfo)),
      nullptr);
}

// sugar is built from the member logger because l has been moved from by then. This relies on
// logger being declared before sugar in the class.
baseLogger::baseLogger(logging::Logger l, std::shared_ptr<std::atomic<std::int32_t>> lvl,
                       std::shared_ptr<log::Handler> h)
    : logger(std::move(l)), sugar(logger.Sugar()), level(std::move(lvl)), handler(std::move(h)) {}

std::shared_ptr<Logger> baseLogger::Child(logging::Logger l) const {
  return std::make_shared<baseLogger>(std::move(l), level, handler);
}

void baseLogger::Crit(std::string_view msg, absl::Span<const Value> ctx) const {
  logger.Fatal(msg, contextToFields(ctx));
}

// The fields are built before the call, so a disabled debug entry still pays for them; Log checks
// first.
void baseLogger::Debug(std::string_view msg, absl::Span<const Value> ctx) const {
  logger.Debug(msg, contextToFields(ctx));
}

bool baseLogger::Enabled(context::Context, Severity lvl) const { return EnabledLevel(lvl); }

bool baseLogger::EnabledLevel(Severity lvl) const {
  return logger.Core()->Enabled(toCoreLevel(lvl));
}

void baseLogger::Error(std::string_view msg, absl::Span<const Value> ctx) const {
  logger.Error(msg, contextToFields(ctx));
}

void baseLogger::Fatal(std::string_view msg, absl::Span<const Field> fields) const {
  logger.Fatal(msg, fields);
}

Severity baseLogger::GetLevel() const {
  return fromCoreLevel(static_cast<logcore::Level>(level->load()));
}

std::shared_ptr<log::Handler> baseLogger::Handler() const { return handler; }

void baseLogger::Info(std::string_view msg, absl::Span<const Value> ctx) const {
  logger.Info(msg, contextToFields(ctx));
}

void baseLogger::Log(Severity lvl, std::string_view msg, absl::Span<const Value> ctx) const {
  if (logcore::CheckedEntry ce = logger.Check(toCoreLevel(lvl), msg)) {
    ce.Write(contextToFields(ctx));
  }
}

std::shared_ptr<Logger> baseLogger::New(absl::Span<const Value> ctx) const { return With(ctx); }

void baseLogger::RecoverAndExit(absl::FunctionRef<void()> f, absl::FunctionRef<void()> exit) const {
  try {
    f();
  } catch (const abi::__forced_unwind&) {
    // Must precede the catch-all, which would otherwise run exit and swallow the cancellation of a
    // thread.
    throw;
  } catch (...) {
    logger.Error("panic recovered", {logcore::Any("panic", CaughtText())});
    // The try block covers f alone, so an exception thrown by exit leaves this method.
    exit();
  }
}

void baseLogger::RecoverAndPanic(absl::FunctionRef<void()> f) const {
  try {
    f();
  } catch (...) {
    StopOnPanic();
    // Passes the exception on whenever StopOnPanic returns; ending the handler here would swallow
    // it.
    throw;
  }
}

void baseLogger::SetLevel(Severity lvl) const {
  level->store(static_cast<std::int32_t>(toCoreLevel(lvl)));
}

void baseLogger::Stop() const { (void)logger.Sync(); }

void baseLogger::StopOnPanic() const {
  // Without this test, the bare throw in CaughtText would terminate the process when no exception
  // is being handled.
  if (!std::current_exception()) return;
  logger.Fatal("panic recovered", {logcore::Any("panic", CaughtText())});
  throw;  // reached only if writing at fatal level returned
}

void baseLogger::Trace(std::string_view msg, absl::Span<const Value> ctx) const {
  logger.Debug(msg, contextToFields(ctx));
}

void baseLogger::Verbo(std::string_view msg, absl::Span<const Field> fields) const {
  std::vector<Field> all;
  all.reserve(fields.size() + 1);
  all.insert(all.end(), fields.begin(), fields.end());
  all.push_back(logcore::String("level", "verbo"));
  logger.Debug(msg, all);
}

void baseLogger::Warn(std::string_view msg, absl::Span<const Value> ctx) const {
  logger.Warn(msg, contextToFields(ctx));
}

std::shared_ptr<Logger> baseLogger::With(absl::Span<const Value> ctx) const {
  // shared_from_this needs an object already owned by a shared_ptr, and in a const method it
  // yields a pointer to const, hence the cast. A single value is not empty, so it gives a child
  // without fields.
  if (ctx.empty()) return std::const_pointer_cast<baseLogger>(shared_from_this());
  return Child(logger.With(contextToFields(ctx)));
}

std::shared_ptr<Logger> baseLogger::WithFields(absl::Span<const Field> fields) const {
  return Child(logger.With(fields));
}

std::shared_ptr<Logger> baseLogger::WithOptions(absl::Span<const logging::Option> opts) const {
  return Child(logger.WithOptions(opts));
}

::lcc::Result<std::size_t> baseLogger::Write(std::string_view p) const {
  std::string_view text = p;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  logger.Info(text);
  // Counts the dropped line feed too: "one\n" logs three bytes and reports four.
  return {p.size(), {}};
}

void baseLogger::WriteLog(Severity lvl, std::string_view msg, absl::Span<const Value> attrs) const {
  Log(lvl, msg, attrs);
}

}  // namespace lcc::log
