// Caller attribution: which stack frames belong to the logging machinery, and the output core
// that stamps entries with the first frame outside it. The package list sits in one atomic cell,
// replaced whole, so readers never see it half-written; the search reads only the calling
// thread's stack and keeps no state.

#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/logging/logcore/core.h"
#include "platform/stack/stack.h"

namespace lcc::log {

// A package of the logging machinery, named by its folder from the project root (which is how
// source paths appear in the debug information) and by the namespace of its functions. The
// texts are views of literals.
struct InternalPkg {
  std::string_view path;  // "platform/logging"
  std::string_view ns;    // "lcc::logging::"
};

// The folder of this logging package itself.
inline constexpr std::string_view kModulePath = "log";

// The current list of internal packages; the cell is read atomically on every call.
std::shared_ptr<const std::vector<InternalPkg>> getInternalPkgs();
// Replaces the list (start-up stores it once).
void StoreInternalPkgs(std::vector<InternalPkg> pkgs);

// Whether a frame belongs to the logging machinery. Function names are read demangled.
bool isInternalFrame(const stack::Frame& f);

// Whether the caller search passes over a frame: a runtime frame, an internal one, or one of
// the test runner.
bool SkipFrame(const stack::Frame& f);

// The first frame on the calling thread's stack, starting with the caller of this function and
// looking at no more than 64 return addresses, that SkipFrame does not pass over.
std::optional<logcore::EntryCaller> firstExternalCaller();

// An output core that stamps each written entry with its first external caller (function name
// empty), and admits entries by level alone: the wrapped core's own admission (sampling, for
// one) never runs. Stateless.
class callerCore final : public logcore::Core {
 public:
  explicit callerCore(std::shared_ptr<logcore::Core> core) : core_(std::move(core)) {}

  void Check(const logcore::Entry& ent, logcore::CheckedEntry& ce) override;
  bool Enabled(logcore::Level l) const override;
  ::lcc::Error Sync() override;
  std::shared_ptr<logcore::Core> With(absl::Span<const logcore::Field> fields) const override;
  ::lcc::Error Write(const logcore::Entry& ent, absl::Span<const logcore::Field> fields) override;

  const std::shared_ptr<logcore::Core>& Wrapped() const noexcept { return core_; }

 private:
  std::shared_ptr<logcore::Core> core_;
};

}  // namespace lcc::log
