// Call-stack capture and symbolisation, safe from several threads: the debug-information reader
// is made once, for threaded use, and kept for the life of the process (frame texts point into
// it); Demangle's result lives in a per-thread buffer.

#pragma once

#include <absl/functional/function_ref.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lcc::stack {

// One frame of a call stack. A call that the compiler expanded in line is a frame of its own,
// with the program counter of the frame it was expanded into.
struct Frame {
  std::uintptr_t pc = 0;
  std::string_view function;  // as in the debug information: mangled for most C++ functions
  std::string_view file;      // as in the debug information; empty without it
  int line = 0;
  bool inProgram = true;  // false for code of a shared library (the C library, the C++ runtime)
};

// Stores the return addresses of the calling thread's stack, innermost first, starting with
// the caller of the function that calls CaptureStack when skip is 1 (0 starts with that
// function). Stops when pcs is full; returns how many were stored.
std::size_t CaptureStack(std::span<std::uintptr_t> pcs, int skip);

// Calls visit for every frame of pcs, innermost first, until it returns false. The texts stay
// valid for the life of the process.
void VisitFrames(std::span<const std::uintptr_t> pcs, absl::FunctionRef<bool(const Frame&)> visit);

// The readable form of a function name ("lcc::log::baseLogger::Info(...)"), or the name itself
// if it is not mangled. Valid until the next call on the same thread.
std::string_view Demangle(std::string_view name);

// Whether pc lies in the program's own executable image rather than in a shared library.
bool InProgram(std::uintptr_t pc);

}  // namespace lcc::stack
