// One write that either reaches its descriptor whole or says why not. Safe in a signal
// handler: it calls write(2) and nothing else.

#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace lcc::testkit {

// Writes all of s to fd, retrying short writes and interruptions; 0 when it did, otherwise the
// errno of the write that failed (ENOSPC for one that wrote nothing).
inline int WriteFully(int fd, std::string_view s) noexcept {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace lcc::testkit
