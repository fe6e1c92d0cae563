/*
 * Shortens caller paths for display and carries an admitted entry to the cores that write it. The
 * first AddCore or EndProcessAfterWrite copies the entry into the record, and Write hands that
 * copy to the cores in the order they were added. A core that fails does not keep the next one
 * from writing.
 */
#include "platform/logging/logcore/entry.h"

#include <cstdlib>

#include "platform/logging/logcore/core.h"

namespace lcc::logcore {

std::string_view EntryCaller::TrimmedFile() const noexcept {
  std::string_view path = file;
  // "/src/logging/logger.cpp" becomes "logging/logger.cpp", while a path with fewer than two
  // slashes is returned whole. The last > 0 test keeps last - 1 from wrapping round for a path
  // such as "/a.cpp".
  if (std::size_t last = path.rfind('/'); last != std::string_view::npos && last > 0) {
    if (std::size_t prev = path.rfind('/', last - 1); prev != std::string_view::npos) {
      path.remove_prefix(prev + 1);
    }
  }
  return path;
}

std::string EntryCaller::TrimmedPath() const {
  if (!defined) return "undefined";
  std::string out(TrimmedFile());
  out += ':';
  out += std::to_string(line);
  return out;
}

void CheckedEntry::Make(const Entry& ent) {
  // The first entry wins: later calls leave the copy alone, along with changes made to it through
  // entry().
  if (present_) return;
  entry_ = ent;
  present_ = true;
}

void CheckedEntry::AddCore(const Entry& ent, Core* core) {
  Make(ent);
  cores_.push_back(core);
}

void CheckedEntry::EndProcessAfterWrite(const Entry& ent) {
  Make(ent);
  endProcess_ = true;
}

void CheckedEntry::Write(absl::Span<const Field> fields) {
  if (!present_) return;
  for (Core* core : cores_) {
    const Error err = core->Write(entry_, fields);
    if (err && errorOutput_ != nullptr) {
      (void)errorOutput_->Write("write error: " + err.Message() + "\n");
      (void)errorOutput_->Sync();
    }
  }
  // The cores flush entries of this level as they write them, so nothing is lost here.
  if (endProcess_) std::_Exit(1);
}

}  // namespace lcc::logcore
