// LCC_CHECK(condition): a precondition or invariant that holds in every build. The default and
// sanitizer builds define NDEBUG, which would silence assert(); a broken contract must still
// stop the run where it broke, not corrupt state and fail somewhere else. On failure it writes
// "check failed: CONDITION at FILE:LINE" to stderr and aborts, so that the process's crash
// handler (if any) adds what was running and the stack. The condition is evaluated once; it may
// hold unparenthesised commas (template arguments).
//
// Keep checks at the boundaries of libraries and models, not inside measured loops.

#pragma once

namespace lcc::check::internal {

// Writes the failure line to stderr and aborts. Out of line and cold, so that a check costs its
// comparison and a never-taken branch at the call site.
[[noreturn, gnu::cold, gnu::noinline]] void Fail(const char* condition, const char* file,
                                                 int line) noexcept;

}  // namespace lcc::check::internal

#define LCC_CHECK(...)                                 \
  (__builtin_expect(static_cast<bool>(__VA_ARGS__), 1) \
       ? static_cast<void>(0)                          \
       : ::lcc::check::internal::Fail(#__VA_ARGS__, __FILE__, __LINE__))
