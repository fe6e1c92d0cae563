#include "testing/profiles.h"

#include <fcntl.h>
#include <gperftools/profiler.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/rwlock/rw_lock.h"
#include "platform/stack/stack.h"
#include "testing/alloc_counter.h"
#include "testing/command_line.h"
#include "testing/write_fully.h"

namespace lcc::testkit {

namespace {

using Stack = std::vector<std::uintptr_t>;

// Samples by call stack and size: how many, and their weight (bytes, or nanoseconds waited).
// Samples of one size scale up alike, so the heap profile keeps the sizes apart.
struct Samples {
  std::mutex mu;
  std::map<std::pair<Stack, std::int64_t>, std::pair<std::int64_t, std::int64_t>> byStack;

  void Add(int skip, std::int64_t size, std::int64_t weight) {
    std::array<std::uintptr_t, 64> pcs{};
    const std::size_t n = stack::CaptureStack(pcs, skip + 1);
    Stack key(pcs.begin(), pcs.begin() + static_cast<std::ptrdiff_t>(n));
    while (!key.empty() && key.back() == UINTPTR_MAX) key.pop_back();
    std::lock_guard<std::mutex> hold(mu);
    auto& [count, total] = byStack[{std::move(key), size}];
    ++count;
    total += weight;
  }
};

struct Profile {
  std::string path;
  Samples samples;
};

std::string cpuPath;
Profile heap, contention;
std::int64_t heapRate = 0;

void OnAlloc(std::size_t bytes) {
  heap.samples.Add(3, static_cast<std::int64_t>(bytes), static_cast<std::int64_t>(bytes));
}
void OnWait(std::int64_t nanos, bool) noexcept { contention.samples.Add(3, 0, nanos); }

// Whether pc lies in the profiler's own code, the allocator's or the lock's: the frames a
// stack starts with, above the code that allocated or waited. Judged by the function that pc
// is in, the outermost of its frames (the innermost may be a header expanded in line).
bool Machinery(std::uintptr_t pc) {
  std::string_view file;
  stack::VisitFrames({&pc, 1}, [&](const stack::Frame& f) {
    file = f.file;
    return true;
  });
  for (std::string_view own : {"testing/alloc_counter.cpp", "testing/profiles.cpp",
                               "platform/rwlock/rw_lock.cpp", "platform/rwlock/rw_lock.h"}) {
    if (file.ends_with(own)) return true;
  }
  return false;
}

std::string Addresses(const Stack& stack) {
  std::string out;
  auto first = stack.begin();
  while (first != stack.end() && Machinery(*first)) ++first;
  if (first == stack.end()) first = stack.begin();
  for (auto it = first; it != stack.end(); ++it) {
    char buf[24];
    std::snprintf(buf, sizeof buf, " 0x%zx", static_cast<std::size_t>(*it));
    out += buf;
  }
  return out;
}

std::string Maps() {
  std::string maps;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  char buf[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) maps.append(buf, n);
  if (fd >= 0) ::close(fd);
  return maps;
}

// Writes text to path; the reason it could not, or empty.
std::string WriteFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  int err = WriteFully(fd, text);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err ? "cannot write " + path + ": " + std::strerror(err) : "";
}

// The heap profile's layout: per stack the sampled count and bytes, allocated and (the same:
// frees are not followed) in use; the rate tells the viewer how to scale the samples up.
std::string HeapProfile() {
  std::lock_guard<std::mutex> hold(heap.samples.mu);
  std::int64_t count = 0, bytes = 0;
  std::string lines;
  for (const auto& [key, v] : heap.samples.byStack) {
    const Stack& stack = key.first;
    count += v.first;
    bytes += v.second;
    const std::string figures = std::to_string(v.first) + ": " + std::to_string(v.second);
    lines.append(figures).append(" [").append(figures).append("] @").append(Addresses(stack));
    lines += '\n';
  }
  const std::string total = std::to_string(count) + ": " + std::to_string(bytes);
  return "heap profile: " + total + " [" + total + "] @ heap_v2/" + std::to_string(heapRate) +
         "\n" + lines + "\nMAPPED_LIBRARIES:\n" + Maps();
}

// The contention profile's layout: per stack the nanoseconds waited and the waits.
std::string ContentionProfile() {
  std::lock_guard<std::mutex> hold(contention.samples.mu);
  std::string out = "--- contention\ncycles/second = 1000000000\nsampling period = 1\n";
  for (const auto& [key, v] : contention.samples.byStack) {
    const Stack& stack = key.first;
    out +=
        std::to_string(v.second) + " " + std::to_string(v.first) + " @" + Addresses(stack) + "\n";
  }
  return out + "--- Memory map: ---\n" + Maps();
}

}  // namespace

bool StartProfiles(const CommandLine& cl, std::string& why) {
  cpuPath = cl.cpuProfile;
  heap.path = cl.memProfile;
  heapRate = cl.memProfileRate;
  contention.path = cl.mutexProfile;
  if (!cpuPath.empty() && !ProfilerStart(cpuPath.c_str())) {
    why = "cannot write " + cpuPath + ": the CPU profiler did not start";
    return false;
  }
  if (!heap.path.empty()) internal::SetAllocSampler(OnAlloc, heapRate);
  if (!contention.path.empty()) rwlock::SetContentionHook(OnWait);
  return true;
}

std::vector<std::string> StopProfiles() {
  std::vector<std::string> errors;
  if (!cpuPath.empty()) {
    ProfilerStop();
    // The profiler reports no failed write: a profile without its end marker is none.
    const int fd = ::open(cpuPath.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (fd >= 0) ::close(fd);
    if (size <= 0) errors.push_back("cannot write " + cpuPath + ": the CPU profile is empty");
  }
  if (!heap.path.empty()) {
    internal::SetAllocSampler(nullptr, 0);
    if (std::string why = WriteFile(heap.path, HeapProfile()); !why.empty()) errors.push_back(why);
  }
  if (!contention.path.empty()) {
    rwlock::SetContentionHook(nullptr);
    if (std::string why = WriteFile(contention.path, ContentionProfile()); !why.empty()) {
      errors.push_back(why);
    }
  }
  return errors;
}

}  // namespace lcc::testkit
