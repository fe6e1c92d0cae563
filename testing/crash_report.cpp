#include "testing/crash_report.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/stack/stack.h"
#include "testing/write_fully.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LCC_SANITIZER_SIGNALS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LCC_SANITIZER_SIGNALS 1
#endif
#endif

namespace lcc::testkit {

namespace {

// Everything the report needs is set up front in fixed storage: a crashed process may have
// broken its heap, and a signal handler may call only a few functions safely.
char running[512];
char packageName[256];
timespec startedAt{};
int verdictOut = 1;
std::atomic<bool> reporting{false};

// The report goes out however much of it can: a failed write has nowhere to be reported.
void Write(int fd, std::string_view s) { (void)WriteFully(fd, s); }

// Decimal (or, with base 16, hexadecimal) digits of v, without the C library's formatting.
std::string_view Digits(std::uint64_t v, char (&buf)[24], unsigned base = 10, int minDigits = 1) {
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = "0123456789abcdef"[v % base];
    v /= base;
  } while ((v != 0 || end - p < minDigits) && p > buf);
  return {p, static_cast<std::size_t>(end - p)};
}

// The runner's own stdout buffer holds lines written before the crash; a crash while that
// buffer is locked leaves it as it is rather than waiting for the lock.
void FlushStdout() {
  if (::ftrylockfile(stdout) == 0) {
    ::fflush_unlocked(stdout);
    ::funlockfile(stdout);
  }
}

void WriteHeader(std::string_view what) {
  Write(2, "\n*** ");
  Write(2, what);
  Write(2, running[0] ? "\n*** while running " : "\n*** outside any test or benchmark");
  Write(2, running);
  Write(2, "\n");
}

void WriteFrames(std::span<const std::uintptr_t> pcs) {
  while (!pcs.empty() && pcs.back() == UINTPTR_MAX)
    pcs = pcs.first(pcs.size() - 1);  // the unwinder's end marker
  stack::VisitFrames(pcs, [](const stack::Frame& f) {
    char buf[24];
    Write(2, "  0x");
    Write(2, Digits(f.pc, buf, 16, 12));
    Write(2, " ");
    // Demangling takes memory from the heap; the watchdog below ends a report that hangs.
    Write(2, f.function.empty() ? "?" : stack::Demangle(f.function));
    if (!f.file.empty()) {
      Write(2, "\n        ");
      Write(2, f.file);
      Write(2, ":");
      Write(2, Digits(static_cast<std::uint64_t>(f.line), buf));
    }
    Write(2, "\n");
    return true;
  });
}

// The stack of the code that failed: skip frames above it are the report's own (the handler,
// the signal trampoline); with dropRuntime, the C++ runtime's frames that called the
// terminate handler are left out too.
[[gnu::noinline]] void WriteStack(int skip, bool dropRuntime) {
  std::array<std::uintptr_t, 64> pcs{};
  const std::size_t n = stack::CaptureStack(pcs, skip + 1);
  std::size_t first = 0;
  while (dropRuntime && first < n && !stack::InProgram(pcs[first])) ++first;
  if (first == n) first = 0;
  Write(2, "stack:\n");
  WriteFrames(std::span(pcs.data() + first, n - first));
}

// One thread's stack, taken by the thread itself in the handler of kStackSignal.
struct ThreadStack {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> taken{false};
  std::size_t n = 0;
  std::array<std::uintptr_t, 64> pcs{};
};
constexpr int kStackSignal = SIGURG;  // ignored by default, used by nothing here
ThreadStack threadStacks[256];

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void OnStackSignal(int) {
  const pid_t self = ThreadId();
  for (ThreadStack& t : threadStacks) {
    if (t.tid.load() != self) continue;
    t.n = stack::CaptureStack(t.pcs, 2);  // from the interrupted code, past the trampoline
    t.taken.store(true);
    return;
  }
}

void WriteVerdict() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ms =
      (now.tv_sec - startedAt.tv_sec) * 1000 + (now.tv_nsec - startedAt.tv_nsec) / 1000000;
  char buf[24];
  Write(verdictOut, "FAIL\t");
  Write(verdictOut, packageName);
  Write(verdictOut, "\t");
  Write(verdictOut, Digits(static_cast<std::uint64_t>(ms / 1000), buf));
  Write(verdictOut, ".");
  Write(verdictOut, Digits(static_cast<std::uint64_t>(ms % 1000), buf, 10, 3));
  Write(verdictOut, "s\n");
}

// A report that hangs (the crashed code held a lock that the report needs) must not keep the
// run from ending: the default action of SIGALRM ends the process.
void StartWatchdog() { ::alarm(10); }

[[noreturn]] void DieOf(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // blocked while its handler runs
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the signal is fatal once its handler is the default
}

#ifndef LCC_SANITIZER_SIGNALS
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
alignas(16) char altStack[256 * 1024];  // a stack overflow leaves no room on the thread's own

std::string_view SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
  }
  return "a fatal signal";
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // A death test's child is expected to die; its parent judges how.
  if (::testing::internal::InDeathTestChild() || reporting.exchange(true)) DieOf(sig);
  StartWatchdog();
  FlushStdout();
  WriteHeader(SignalName(sig));
  if (sig == SIGSEGV || sig == SIGBUS) {
    char buf[24];
    Write(2, "*** at address 0x");
    Write(2, Digits(reinterpret_cast<std::uintptr_t>(info->si_addr), buf, 16));
    Write(2, "\n");
  }
  WriteStack(/*skip=*/2, /*dropRuntime=*/false);  // the handler and the signal trampoline
  WriteVerdict();
  DieOf(sig);
}
#endif

[[noreturn]] void OnTerminate() {
  if (!::testing::internal::InDeathTestChild() && !reporting.exchange(true)) {
    StartWatchdog();
    FlushStdout();
    if (std::exception_ptr e = std::current_exception()) {
      const std::type_info* type = abi::__cxa_current_exception_type();
      int status = 0;
      char* demangled =
          type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
      std::string what = "uncaught exception of type ";
      what += demangled ? demangled : type ? type->name() : "unknown";
      std::free(demangled);
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what += ": ";
        what += ex.what();
      } catch (...) {
      }
      WriteHeader(what);
    } else {
      WriteHeader("std::terminate called without an exception");
    }
    WriteStack(/*skip=*/1, /*dropRuntime=*/true);
    WriteVerdict();
  }
  DieOf(SIGABRT);
}

}  // namespace

// Between threads (the interruption's, the timeout's); a crash's handler reads running as
// it is, the process being lost anyway.
std::mutex runningLock;

void SetRunning(std::string_view name) {
  std::lock_guard<std::mutex> hold(runningLock);
  const std::size_t n = std::min(name.size(), sizeof running - 1);
  std::memcpy(running, name.data(), n);
  running[n] = '\0';
}

std::string Running() {
  std::lock_guard<std::mutex> hold(runningLock);
  return running;
}

void WriteThreadStacks() {
  struct sigaction sa {};
  sa.sa_handler = OnStackSignal;
  sa.sa_flags = SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(kStackSignal, &sa, nullptr);
  const pid_t self = ThreadId();
  std::size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(tasks)) {
      const auto tid = static_cast<pid_t>(std::atoi(e->d_name));
      if (tid <= 0 || tid == self || count == std::size(threadStacks)) continue;
      threadStacks[count].taken.store(false);
      threadStacks[count++].tid.store(tid);
    }
    ::closedir(tasks);
  }
  for (std::size_t i = 0; i < count; ++i) {
    ::syscall(SYS_tgkill, ::getpid(), threadStacks[i].tid.load(), kStackSignal);
  }
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += 1;
  for (std::size_t i = 0; i < count; ++i) {
    ThreadStack& t = threadStacks[i];
    for (timespec now{}; !t.taken.load(); ::usleep(1000)) {
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec > until.tv_nsec))
        break;
    }
    char buf[24], name[64] = "";
    const std::string comm = "/proc/self/task/" + std::to_string(t.tid.load()) + "/comm";
    if (const int fd = ::open(comm.c_str(), O_RDONLY); fd >= 0) {
      const ssize_t got = ::read(fd, name, sizeof name - 1);
      name[got > 0 ? got - 1 : 0] = '\0';  // without its newline
      ::close(fd);
    }
    Write(2, "\nthread ");
    Write(2, Digits(static_cast<std::uint64_t>(t.tid.load()), buf));
    Write(2, " (");
    Write(2, name);
    Write(2, t.taken.load() ? "):\n" : "): its stack could not be taken\n");
    if (t.taken.load()) WriteFrames(std::span(t.pcs.data(), t.n));
  }
}

void InstallCrashReport(std::string_view package, int verdictFd) {
  ::clock_gettime(CLOCK_MONOTONIC, &startedAt);
  const std::size_t n = std::min(package.size(), sizeof packageName - 1);
  std::memcpy(packageName, package.data(), n);
  packageName[n] = '\0';
  verdictOut = verdictFd;
  (void)stack::InProgram(0);  // sets up the image range outside the handler
  std::set_terminate(OnTerminate);
#ifndef LCC_SANITIZER_SIGNALS
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
#endif
}

}  // namespace lcc::testkit
