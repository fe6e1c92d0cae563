/*
 * Builds loggers and carries a logging call from level check to written entry. Write rejects
 * disabled levels, Check asks the core for an admission record and fills in caller and stack, and
 * the record then writes the fields. Derived loggers are copies that share the core and error sink
 * until an option or With replaces a pointer in the copy.
 */
#include "platform/logging/logger.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/stack/stack.h"

namespace lcc::logging {
namespace {

// The calling thread's stack, one frame per two lines ("function\n\tfile:line"), without the
// Logger's own frames on top.
std::string TakeStacktrace() {
  // Deeper stacks are cut off at 64 addresses.
  std::array<std::uintptr_t, 64> pcs;
  const std::size_t n = stack::CaptureStack(pcs, 1);
  std::string out;
  bool top = true;
  stack::VisitFrames(std::span(pcs.data(), n), [&](const stack::Frame& f) {
    const std::string_view function = stack::Demangle(f.function);
    // Drops only the unbroken run of Logger frames at the top. The first other frame clears the
    // flag, so Logger frames further down stay in the trace. Returning true carries on with the
    // next frame.
    if (top && function.starts_with("lcc::logging::Logger::")) return true;
    top = false;
    if (!out.empty()) out += '\n';
    out.append(function.empty() ? std::string_view("?") : function);
    out += "\n\t";
    out.append(f.file.empty() ? std::string_view("?") : f.file);
    out += ':';
    out += std::to_string(f.line);
    return true;
  });
  return out;
}

}  // namespace

Option AddCaller() {
  return Option([](Logger& l) { l.addCaller_ = true; });
}

Option WrapCore(
    std::function<std::shared_ptr<logcore::Core>(std::shared_ptr<logcore::Core>)> wrap) {
  // wrap receives the core as earlier options left it, so several WrapCore options nest, with the
  // last one outermost.
  return Option([wrap = std::move(wrap)](Logger& l) { l.core_ = wrap(l.core_); });
}

Option AddStacktrace(logcore::Level lvl) {
  return Option([lvl](Logger& l) { l.addStack_ = lvl; });
}

Option ErrorOutput(std::shared_ptr<logcore::WriteSyncer> w) {
  return Option([w = std::move(w)](Logger& l) { l.errorOutput_ = w; });
}

Logger::Logger() : core_(logcore::NewNopCore()), errorOutput_(logcore::Lock(logcore::Stderr())) {}

Logger New(std::shared_ptr<logcore::Core> core, absl::Span<const Option> opts) {
  Logger l;
  // Set before the options run, so that WrapCore wraps this core and not the one from the default
  // constructor.
  l.core_ = std::move(core);
  for (const Option& o : opts) o.Apply(l);
  return l;
}

Logger Logger::With(absl::Span<const logcore::Field> fields) const {
  Logger child = *this;
  // Only the child's pointer changes; this logger keeps its own core and fields.
  child.core_ = core_->With(fields);
  return child;
}

Logger Logger::WithOptions(absl::Span<const Option> opts) const {
  Logger child = *this;
  for (const Option& o : opts) o.Apply(child);
  return child;
}

Logger Logger::Named(std::string_view name) const {
  Logger child = *this;
  if (child.name_.empty()) {
    child.name_ = name;
  } else if (!name.empty()) {
    // Naming "a" and then "b" gives "a.b"; an empty name adds no dot.
    child.name_ += '.';
    child.name_ += name;
  }
  return child;
}

SugaredLogger Logger::Sugar() const { return SugaredLogger(*this); }

logcore::CheckedEntry Logger::Check(logcore::Level l, std::string_view msg, CallSite loc) const {
  using logcore::Level;
  logcore::CheckedEntry ce;
  // The cheap answer for a disabled level; fatal goes on, since it ends the process anyway.
  if (l < Level::kFatal && !core_->Enabled(l)) return ce;
  logcore::Entry ent;
  ent.level = l;
  ent.time = std::chrono::system_clock::now();
  ent.loggerName = name_;
  ent.message = msg;
  core_->Check(ent, ce);
  // Comes after the core's own check and before the test for an empty record, so a fatal entry
  // that the core declines still ends the process.
  if (l == Level::kFatal) ce.EndProcessAfterWrite(ent);
  if (!ce) return ce;
  // Hands over a plain pointer, so the sink must stay alive until the record is written.
  ce.SetErrorOutput(errorOutput_.get());
  if (addCaller_) {
    ce.entry().caller = {
        .defined = true, .pc = 0, .file = loc.file, .line = loc.line, .function = loc.function};
  }
  // Left until the entry is admitted, so declined entries never pay for walking the stack. The
  // core's Check has therefore seen neither caller nor stack.
  if (addStack_ && l >= *addStack_) ce.entry().stack = TakeStacktrace();
  return ce;
}

void Logger::Write(logcore::Level l, std::string_view msg, absl::Span<const logcore::Field> fields,
                   const CallSite& loc) const {
  if (l < logcore::Level::kFatal && !core_->Enabled(l)) return;  // before making a record
  if (logcore::CheckedEntry ce = Check(l, msg, loc)) ce.Write(fields);
}

::lcc::Error Logger::Sync() const { return core_->Sync(); }

}  // namespace lcc::logging
