/*
 * Keeps the start time and package name in static storage, then builds the verdict line on the
 * stack from them. Until StartVerdictClock has run, the name is empty and the time counts from the
 * clock's own zero.
 */
#include "testing/verdict.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "testing/write_fully.h"

namespace lcc::testkit {

namespace {

char packageName[256];
timespec startedAt{};

// The line is put together in fixed storage and written at once, so that a reader never sees
// half of it beside another writer's text.
struct Line {
  char text[1024];
  std::size_t size = 0;

  void Add(std::string_view s) {
    // Text that does not fit is cut, so size stays at most 1023 and the closing newline has its
    // byte.
    const std::size_t n = std::min(s.size(), sizeof text - 1 - size);  // room for the end
    std::memcpy(text + size, s.data(), n);
    size += n;
  }
  // Fills digits from the back, padding with zeros: 7 with minDigits 3 gives "007". minDigits must
  // not exceed 24.
  void AddNumber(std::uint64_t v, int minDigits) {
    char digits[24];
    char* p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 || digits + sizeof digits - p < minDigits);
    Add({p, static_cast<std::size_t>(digits + sizeof digits - p)});
  }
};

}  // namespace

void StartVerdictClock(std::string_view package) {
  ::clock_gettime(CLOCK_MONOTONIC, &startedAt);
  const std::size_t n = std::min(package.size(), sizeof packageName - 1);
  std::memcpy(packageName, package.data(), n);
  packageName[n] = '\0';
}

int WriteVerdict(int fd, bool failed, std::string_view reason) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 1.9 s to 3.1 s is 2000 - 800 = 1200 ms, printed
  // "1.200s".
  const std::int64_t ms =
      (now.tv_sec - startedAt.tv_sec) * 1000 + (now.tv_nsec - startedAt.tv_nsec) / 1000000;
  Line line;
  line.Add(failed ? "FAIL\t" : "ok  \t");
  line.Add(packageName);
  line.Add("\t");
  line.AddNumber(static_cast<std::uint64_t>(ms / 1000), 1);
  line.Add(".");
  line.AddNumber(static_cast<std::uint64_t>(ms % 1000), 3);
  line.Add("s");
  if (!reason.empty()) {
    line.Add("\t");
    line.Add(reason);
  }
  line.text[line.size++] = '\n';
  return WriteFully(fd, {line.text, line.size});
}

}  // namespace lcc::testkit
