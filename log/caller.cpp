#include <array>
#include <atomic>

#include "log/caller_internal.h"

namespace lcc::log {
namespace {

std::atomic<std::shared_ptr<const std::vector<InternalPkg>>> internalPkgList;

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Whether path holds name as a whole element followed by `after`: "/name<after>", or
// "name<after>" at the start of a relative path (paths relative to the project root are read
// as if rooted there).
bool HasElement(std::string_view path, std::string_view name, char after) {
  for (std::size_t pos = path.find(name); pos != std::string_view::npos;
       pos = path.find(name, pos + 1)) {
    const std::size_t end = pos + name.size();
    if ((pos == 0 || path[pos - 1] == '/') && end < path.size() && path[end] == after) {
      return true;
    }
  }
  return false;
}

// Whether path holds name directly followed by `after`, wherever it starts.
bool HasFollowed(std::string_view path, std::string_view name, char after) {
  for (std::size_t pos = path.find(name); pos != std::string_view::npos;
       pos = path.find(name, pos + 1)) {
    const std::size_t end = pos + name.size();
    if (end < path.size() && path[end] == after) return true;
  }
  return false;
}

bool StartsWithDir(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

// The language's runtime: frames under a runtime folder or of a runtime namespace, the C++
// standard library's headers, code of shared libraries (the C library, the C++ runtime), and
// frames without line information, which cannot name a caller.
bool IsRuntimeFrame(const stack::Frame& f) {
  return HasElement(f.file, "runtime", '/') || contains(f.function, "runtime.") ||
         contains(f.function, "runtime::") || f.file.empty() || !f.inProgram ||
         contains(f.file, "/include/c++/");
}

}  // namespace

std::shared_ptr<const std::vector<InternalPkg>> getInternalPkgs() { return internalPkgList.load(); }

void StoreInternalPkgs(std::vector<InternalPkg> pkgs) {
  internalPkgList.store(std::make_shared<const std::vector<InternalPkg>>(std::move(pkgs)));
}

bool isInternalFrame(const stack::Frame& f) {
  const std::string_view file = f.file, fn = f.function;
  // Any module folder whose name ends in "log", whatever its version text ("@v1", "@master").
  if (contains(file, "log@")) return true;
  if (const auto pkgs = getInternalPkgs()) {
    for (const InternalPkg& p : *pkgs) {
      if (!p.ns.empty() && fn.starts_with(p.ns)) return true;
      if (HasElement(file, p.path, '@') || HasElement(file, p.path, '/')) return true;
      if (const std::size_t slash = p.path.rfind('/'); slash != std::string_view::npos) {
        const std::string_view base = p.path.substr(slash + 1);
        if (HasFollowed(file, base, '@') || StartsWithDir(file, base)) return true;
      }
    }
  }
  // The module's path is the name sought, whatever the names suggest.
  // NOLINTNEXTLINE(readability-suspicious-call-argument)
  return HasElement(file, kModulePath, '/') || file.starts_with("log/");
}

bool SkipFrame(const stack::Frame& f) {
  return IsRuntimeFrame(f) || isInternalFrame(f) || HasElement(f.file, "testing", '/');
}

// Out of line, so that the frame skipped below is this function's own.
[[gnu::noinline]] std::optional<logcore::EntryCaller> firstExternalCaller() {
  // The caller is nearly always among the first few frames, and unwinding is what costs, so
  // the first 8 return addresses are taken first and the rest, up to 64, only if needed.
  constexpr std::size_t kFirst = 8;
  std::array<std::uintptr_t, 64> pcs;
  std::size_t n = stack::CaptureStack(std::span(pcs.data(), kFirst), 1);
  std::optional<logcore::EntryCaller> found;
  const auto search = [&](std::size_t from) {
    for (std::size_t i = from; i < n && !found; ++i) {
      // Code outside the program is passed over anyway; its debug information is not read.
      if (!stack::InProgram(pcs[i])) continue;
      stack::VisitFrames(std::span(&pcs[i], 1), [&](const stack::Frame& raw) {
        // The rules on file paths alone decide most frames; names are made readable only for
        // the rest (every rule passes a frame over, so the order changes nothing).
        stack::Frame f = raw;
        f.function = {};
        if (SkipFrame(f)) return true;
        f.function = stack::Demangle(raw.function);
        if (SkipFrame(f)) return true;
        found = logcore::EntryCaller{
            .defined = true, .pc = f.pc, .file = f.file, .line = f.line, .function = {}};
        return false;
      });
    }
  };
  search(0);
  if (!found && n == kFirst) {
    n = stack::CaptureStack(pcs, 1);
    search(kFirst);
  }
  return found;
}

void callerCore::Check(const logcore::Entry& ent, logcore::CheckedEntry& ce) {
  if (core_->Enabled(ent.level)) ce.AddCore(ent, this);
}

bool callerCore::Enabled(logcore::Level l) const { return core_->Enabled(l); }

::lcc::Error callerCore::Sync() { return core_->Sync(); }

std::shared_ptr<logcore::Core> callerCore::With(absl::Span<const logcore::Field> fields) const {
  return std::make_shared<callerCore>(core_->With(fields));
}

::lcc::Error callerCore::Write(const logcore::Entry& ent, absl::Span<const logcore::Field> fields) {
  if (std::optional<logcore::EntryCaller> c = firstExternalCaller()) {
    logcore::Entry attributed = ent;
    attributed.caller = *c;
    return core_->Write(attributed, fields);
  }
  return core_->Write(ent, fields);
}

}  // namespace lcc::log
