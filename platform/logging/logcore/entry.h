// A log entry, its caller and the admission record a logging call fills. They live on the
// logging call's stack and belong to its thread; the record's core and sink pointers are
// borrowed from the logger, which must outlive the record.

#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/logging/logcore/field.h"
#include "platform/logging/logcore/level.h"

namespace lcc::logcore {

class Core;
class WriteSyncer;

// Where an entry was logged from. The texts are views of static storage (source locations and
// debug information), valid for the life of the process.
struct EntryCaller {
  bool defined = false;
  std::uintptr_t pc = 0;
  std::string_view file{};
  int line = 0;
  std::string_view function{};

  // The short form: the last directory, the file name and the line ("logging/logger.cpp:42").
  std::string TrimmedPath() const;
  // The file part of the short form ("logging/logger.cpp").
  std::string_view TrimmedFile() const noexcept;
};

// One log entry. Name and message are views that live as long as the call that logs.
struct Entry {
  Level level = Level::kInfo;
  TimePoint time;
  std::string_view loggerName{};
  std::string_view message{};
  EntryCaller caller;
  std::string stack;
};

// The admission record of an entry: the entry and the cores that are to write it. A
// default-made record is absent (nothing admitted it); it lives on the logging call's stack.
class CheckedEntry {
 public:
  CheckedEntry() = default;
  CheckedEntry(const CheckedEntry&) = delete;
  CheckedEntry& operator=(const CheckedEntry&) = delete;
  CheckedEntry(CheckedEntry&&) = default;
  CheckedEntry& operator=(CheckedEntry&&) = default;

  explicit operator bool() const noexcept { return present_; }

  // Adds core to the cores that write the entry, making the record for ent if it is absent.
  void AddCore(const Entry& ent, Core* core);
  // Makes the record end the process (status 1) once written, making it for ent if absent.
  void EndProcessAfterWrite(const Entry& ent);
  // Where write failures of the cores are reported; none by default.
  void SetErrorOutput(WriteSyncer* out) noexcept { errorOutput_ = out; }

  Entry& entry() noexcept { return entry_; }
  const Entry& entry() const noexcept { return entry_; }

  // Writes the entry with fields through every core that admitted it, reports their failures
  // to the error output, and then ends the process if the record says so. Does nothing for an
  // absent record.
  void Write(absl::Span<const Field> fields);

 private:
  void Make(const Entry& ent);

  Entry entry_;
  bool present_ = false;
  bool endProcess_ = false;
  absl::InlinedVector<Core*, 2> cores_;
  WriteSyncer* errorOutput_ = nullptr;
};

}  // namespace lcc::logcore
