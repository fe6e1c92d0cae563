#include "platform/check/check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace lcc::check::internal {

namespace {

// Plain write(2) calls: the failing code may hold stdio's lock or have broken the heap.
void Write(const char* s, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t put = ::write(2, s, n);
    if (put <= 0) return;  // nowhere left to report to
    s += put;
    n -= static_cast<std::size_t>(put);
  }
}

void Write(const char* s) noexcept { Write(s, std::strlen(s)); }

}  // namespace

void Fail(const char* condition, const char* file, int line) noexcept {
  char digits[16];
  char* p = digits + sizeof digits;
  unsigned v = line > 0 ? static_cast<unsigned>(line) : 0;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  Write("check failed: ");
  Write(condition);
  Write(" at ");
  Write(file);
  Write(":");
  Write(p, static_cast<std::size_t>(digits + sizeof digits - p));
  Write("\n");
  std::abort();
}

}  // namespace lcc::check::internal
