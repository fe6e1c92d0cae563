#include "platform/stack/stack.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace lcc::stack {
namespace {

void IgnoreError(void*, const char*, int) {}

// The debug-information reader of this executable, made on first use and kept for the life of
// the process (frame texts point into it).
backtrace_state* State() {
  static backtrace_state* const s =
      backtrace_create_state(nullptr, /*threaded=*/1, IgnoreError, nullptr);
  return s;
}

// The address range of the executable's own loaded segments.
struct ImageRange {
  std::uintptr_t lo = UINTPTR_MAX, hi = 0;
};

const ImageRange& ProgramImage() {
  static const ImageRange r = [] {
    ImageRange out;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
          auto* r = static_cast<ImageRange*>(data);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD) continue;
            const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            r->lo = std::min(r->lo, start);
            r->hi = std::max(r->hi, start + ph.p_memsz);
          }
          return 1;  // the first object listed is the program itself
        },
        &out);
    return out;
  }();
  return r;
}

// A reusable buffer for demangled names, one per thread.
struct Demangler {
  char* buf = nullptr;
  std::size_t size = 0;
  std::string mangled;  // the input needs a terminating NUL
  ~Demangler() { std::free(buf); }
};

struct CaptureData {
  std::span<std::uintptr_t> pcs;
  std::size_t n = 0;
};

struct VisitData {
  absl::FunctionRef<bool(const Frame&)> visit;
  bool inProgram;
  bool stopped = false;
};

}  // namespace

// Kept out of line so that the frame it skips is really its own.
[[gnu::noinline]] std::size_t CaptureStack(std::span<std::uintptr_t> pcs, int skip) {
  if (pcs.empty() || State() == nullptr) return 0;
  CaptureData data{pcs};
  backtrace_simple(
      State(), skip + 1,
      [](void* d, std::uintptr_t pc) {
        auto* cd = static_cast<CaptureData*>(d);
        cd->pcs[cd->n++] = pc;
        return cd->n == cd->pcs.size() ? 1 : 0;
      },
      IgnoreError, &data);
  return data.n;
}

std::string_view Demangle(std::string_view name) {
  if (!name.starts_with("_Z")) return name;
  thread_local Demangler d;
  d.mangled.assign(name);
  int status = 0;
  char* out = abi::__cxa_demangle(d.mangled.c_str(), d.buf, &d.size, &status);
  if (status != 0 || out == nullptr) return name;
  d.buf = out;
  return d.buf;
}

bool InProgram(std::uintptr_t pc) {
  const ImageRange& image = ProgramImage();
  return pc >= image.lo && pc < image.hi;
}

void VisitFrames(std::span<const std::uintptr_t> pcs, absl::FunctionRef<bool(const Frame&)> visit) {
  if (State() == nullptr) return;
  for (std::uintptr_t pc : pcs) {
    VisitData data{visit, InProgram(pc)};
    backtrace_pcinfo(
        State(), pc,
        [](void* d, std::uintptr_t pc, const char* file, int line, const char* function) {
          auto* vd = static_cast<VisitData*>(d);
          Frame f{pc, function ? std::string_view(function) : std::string_view(),
                  file ? std::string_view(file) : std::string_view(), line, vd->inProgram};
          if (vd->visit(f)) return 0;
          vd->stopped = true;
          return 1;
        },
        IgnoreError, &data);
    if (data.stopped) return;
  }
}

}  // namespace lcc::stack
