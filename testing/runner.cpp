#include "testing/runner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/jsontext/json_text.h"
#include "platform/stack/stack.h"
#include "testing/alloc_counter.h"
#include "testing/command_line.h"
#include "testing/crash_report.h"
#include "testing/environment.h"
#include "testing/interruption.h"
#include "testing/profiles.h"
#include "testing/record.h"
#include "testing/reporters.h"
#include "testing/write_fully.h"

namespace lcc::testkit {

namespace internal {
void FinishAllocReport(benchmark::State& state);
}  // namespace internal

namespace {

// The verdict line's package and the tests' suite; the executable's own name unless set.
std::string package;
bool benchmarkFailed = false;

std::string SuiteName() {
  const auto slash = package.rfind('/');
  return slash == std::string::npos ? package : package.substr(slash + 1);
}

class FunctionTest : public ::testing::Test {
 public:
  explicit FunctionTest(void (*fn)()) : fn_(fn) {}
  void TestBody() override { fn_(); }

 private:
  void (*fn_)();
};

// A test that has ended, for the report of a run interrupted before GoogleTest wrote its own.
struct Finished {
  std::string name;
  std::string file;
  int line;
  bool failed;
  bool skipped;
  double seconds;
  std::string failure;  // the first failure's message
};
std::vector<Finished> finished;  // guarded by Record::Lock()

// Names the running test for the crash report, and keeps each result as it ends.
class RunningTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& t) override {
    SetRunning(std::string(t.test_suite_name()) + "." + t.name());
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    SetRunning("");
    const ::testing::TestResult& r = *t.result();
    Finished f{t.name(),   t.file(),    t.line(),
               r.Failed(), r.Skipped(), static_cast<double>(r.elapsed_time()) / 1000,
               ""};
    for (int i = 0; i < r.total_part_count() && f.failure.empty(); ++i) {
      if (r.GetTestPartResult(i).failed()) f.failure = r.GetTestPartResult(i).message();
    }
    std::lock_guard<std::mutex> hold(Record::Lock());
    finished.push_back(std::move(f));
  }
};

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#x0A;"; break;
      default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;  // not allowed in XML
    }
  }
  return out;
}

// GoogleTest's report of the tests that ended, in its layout ("xml" or "json"), marked as
// interrupted by reason.
std::string InterruptedTestReport(std::string_view kind, const std::string& suite,
                                  std::string_view reason) {
  std::size_t failures = 0;
  double seconds = 0;
  for (const Finished& f : finished) failures += f.failed, seconds += f.seconds;
  const auto number = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return std::string(buf);
  };
  const std::string n = std::to_string(finished.size()), failed = std::to_string(failures);
  std::string out;
  if (kind == "xml") {
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" + n +
          "\" failures=\"" + failed + "\" disabled=\"0\" errors=\"0\" time=\"" + number(seconds) +
          "\" name=\"AllTests\" interrupted=\"" + XmlEscape(reason) + "\">\n";
    if (!finished.empty()) {
      out += "  <testsuite name=\"" + XmlEscape(suite) + "\" tests=\"" + n + "\" failures=\"" +
             failed + "\" disabled=\"0\" errors=\"0\" time=\"" + number(seconds) + "\">\n";
      for (const Finished& f : finished) {
        out += "    <testcase name=\"" + XmlEscape(f.name) + "\" file=\"" + XmlEscape(f.file) +
               "\" line=\"" + std::to_string(f.line) + "\" status=\"run\" result=\"" +
               (f.skipped ? "skipped" : "completed") + "\" time=\"" + number(f.seconds) +
               "\" classname=\"" + XmlEscape(suite) + "\"";
        out += f.failed ? ">\n      <failure message=\"" + XmlEscape(f.failure) +
                              "\" type=\"\"/>\n    </testcase>\n"
                        : " />\n";
      }
      out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
  }
  out = "{\n  \"tests\": " + n + ",\n  \"failures\": " + failed +
        ",\n  \"disabled\": 0,\n  \"errors\": 0,\n  \"time\": \"" + number(seconds) +
        "s\",\n  \"name\": \"AllTests\",\n  \"interrupted\": \"" + jsontext::Escaped(reason) +
        "\",\n  \"testsuites\": [";
  if (!finished.empty()) {
    out += "\n    {\n      \"name\": \"" + jsontext::Escaped(suite) + "\",\n      \"tests\": " + n +
           ",\n      \"failures\": " + failed + ",\n      \"testsuite\": [";
    for (const Finished& f : finished) {
      out += std::string(&f == finished.data() ? "" : ",") + "\n        {\"name\": \"" +
             jsontext::Escaped(f.name) + "\", \"file\": \"" + jsontext::Escaped(f.file) +
             "\", \"line\": " + std::to_string(f.line) + ", \"status\": \"RUN\", \"result\": \"" +
             (f.skipped ? "SKIPPED" : "COMPLETED") + "\", \"time\": \"" + number(f.seconds) +
             "s\", \"classname\": \"" + jsontext::Escaped(suite) + "\"";
      if (f.failed) {
        out += ", \"failures\": [{\"failure\": \"" + jsontext::Escaped(f.failure) +
               "\", \"type\": \"\"}]";
      }
      out += "}";
    }
    out += "\n      ]\n    }\n  ";
  }
  return out + "]\n}\n";
}

// A standard stream closed when the process started: its number would go to the next file
// opened, which would then receive what was meant for the stream. It is held open on
// /dev/null instead; true when it was closed.
bool HoldOpen(int fd) {
  if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return false;
  const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (null >= 0 && null != fd) {
    ::dup2(null, fd);
    ::close(null);
  }
  return true;
}

// Opens an output without waiting: a FIFO with no reader is refused rather than waited for.
int OpenOutput(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = errno == ENXIO ? "a FIFO that no process reads" : std::strerror(errno);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The error of a stream's buffered writes, found where they are flushed; 0 if none.
int FlushError(FILE* f) {
  errno = 0;
  if (std::fflush(f) != 0) return errno != 0 ? errno : EIO;
  if (!std::ferror(f)) return 0;
  // An earlier write failed, and its error went with the data: one more fails the same way.
  std::fputc('\n', f);
  errno = 0;
  return std::fflush(f) != 0 && errno != 0 ? errno : EIO;
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[1 << 16];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  return all;
}

bool ColorOn(const std::string& flag) {
  if (flag != "auto") return flag == "true";
  const char* term = std::getenv("TERM");
  return ::isatty(1) && term && *term && std::string_view(term) != "dumb";
}

void PrintBenchmarkHelp() {
  std::printf(
      "Benchmarks run only when selected:\n"
      "  --benchmark_filter=<regex>      run the benchmarks whose names match\n"
      "  --benchmark_list_tests=true     list them instead of running them\n"
      "  --benchmark_min_time=<N>x       exactly N iterations of each (or <seconds>)\n"
      "  --benchmark_repetitions=<n>     repeat each, with mean/median/stddev\n"
      "  --benchmark_format=console|json|csv   json and csv keep stdout for the results alone\n"
      "  --benchmark_out=<file> --benchmark_out_format=json|console|csv\n"
      "Select no tests with --gtest_filter=-* to run benchmarks alone; a bare test name in\n"
      "--gtest_filter names the test in its suite.\n\n"
      "The runner's own:\n"
      "  --timeout=<duration>            stop a run that takes longer (default 10m; 0: none)\n"
      "  --cpu=<n>,<n>...                each benchmark on that many CPUs, named <name>-<n>\n"
      "  --cpuprofile=<file>             CPU profile of the runs, for google-pprof\n"
      "  --memprofile=<file> --memprofilerate=<bytes>   where the measured bodies allocate\n"
      "  --mutexprofile=<file>           where threads wait for the engine's lock\n\n");
}

// Where the test function itself is written, from the debug information of its first
// instruction (the outermost frame there, should a call have been expanded into it); the table
// entry's place when there is none.
std::pair<std::string, int> DefinitionOf(const TestEntry& e) {
  std::pair<std::string, int> where{e.file, e.line};
  const auto pc = reinterpret_cast<std::uintptr_t>(e.fn);
  stack::VisitFrames({&pc, 1}, [&](const stack::Frame& f) {
    if (!f.file.empty() && f.line > 0) where = {std::string(f.file), f.line};
    return true;
  });
  return where;
}

}  // namespace

void SetPackage(std::string_view importPath) { package = importPath; }

Runner::Runner(std::span<const TestEntry> tests, std::span<const BenchmarkEntry> benchmarks,
               std::span<const FuzzEntry> fuzzTargets, std::span<const ExampleEntry> examples)
    : tests_(tests), benchmarks_(benchmarks), fuzzTargets_(fuzzTargets), examples_(examples) {}

void Runner::RegisterTests() const {
  const std::string suite = SuiteName();
  // Reading the debug information costs the process tens of milliseconds and megabytes: only
  // a results file, which places each test, asks for it.
  const bool placed = !GTEST_FLAG_GET(output).empty();
  for (const TestEntry& e : tests_) {
    const auto [file, line] =
        placed ? DefinitionOf(e) : std::pair<std::string, int>{e.file, e.line};
    ::testing::RegisterTest(suite.c_str(), e.name, nullptr, nullptr, file.c_str(), line,
                            [fn = e.fn]() -> ::testing::Test* { return new FunctionTest(fn); });
  }
}

void Runner::WarnOnEmptyTestSelection(const CommandLine& cl, const char* prog) const {
  const std::string suite = SuiteName();
  bool warned = false;
  for (const std::string& p : cl.testPositives) {
    if (std::none_of(tests_.begin(), tests_.end(), [&](const TestEntry& e) {
          return CommandLine::PatternSelects(p, suite, e.name);
        })) {
      std::fprintf(stderr, "%s: warning: %s pattern '%s' matches no test\n", prog,
                   cl.testFilterSource.c_str(), p.c_str());
      warned = true;
    }
  }
  // A filter of negative patterns alone (-*) leaves the tests out on purpose.
  if (!warned && !cl.testPositiveAll &&
      std::none_of(tests_.begin(), tests_.end(),
                   [&](const TestEntry& e) { return cl.TestSelected(suite, e.name); })) {
    std::fprintf(stderr, "%s: warning: %s=%s selects no test\n", prog, cl.testFilterSource.c_str(),
                 cl.testFilter.c_str());
  }
}

void Runner::RunBenchmarks(const CommandLine& cl, const char* prog,
                           std::vector<ReportTarget> targets) const {
  struct Named {
    std::string name;
    std::function<void(benchmark::State&)> fn;
  };
  std::vector<Named> selected;
  for (const BenchmarkEntry& e : benchmarks_) {
    if (e.fn && cl.BenchmarkSelected(e.name)) selected.push_back({e.name, e.fn});
    if (e.table) {
      SubBenchmarks subs;
      e.table(subs);
      for (auto& s : subs.subs_) {
        std::string name = std::string(e.name) + "/" + s.name;
        if (cl.BenchmarkSelected(name)) selected.push_back({std::move(name), std::move(s.fn)});
      }
    }
  }
  if (selected.empty()) {
    std::fprintf(stderr, "%s: warning: %s=%s matches no benchmark\n", prog,
                 cl.benchmarkFilterSource.c_str(), cl.benchmarkFilter.c_str());
    if (cl.benchmarkListing) return;
    // A machine format still gets its document, with no benchmark in it.
    std::erase_if(targets, [](const ReportTarget& t) { return t.format == "console"; });
    if (targets.empty()) return;
    auto reporter = MakeReporter(targets, 0);
    benchmark::BenchmarkReporter::Context context;
    context.name_field_width = 10;
    reporter->ReportContext(context);
    reporter->Finalize();
    return;
  }
  // The runner selects by the names as registered; a fixed count is applied to each benchmark
  // (the library then adds "/iterations:N" to the name, which the reporters take off again).
  const std::int64_t fixed = cl.benchmarkListing ? 0 : cl.fixedIterations;
  // Repetitions at a fixed count start warm: one unreported run at the same count first. The
  // library's own warm-up (--benchmark_min_warmup_time) runs ever larger counts instead, which
  // for the benchmarks whose cost grows with the count is other work than what is measured.
  const bool warmUp = fixed > 0 && cl.repetitions > 1 && !cl.warmupTimeGiven;
  // With --cpu, each benchmark once per count, named "<name>-<count>", on that many of the
  // CPUs the process may use (threads a body starts inherit its thread's CPUs).
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  const std::vector<int> counts = cl.cpus.empty() ? std::vector<int>{0} : cl.cpus;
  for (const Named& b : selected) {
    for (const int cpus : counts) {
      const std::string name = cpus == 0 ? b.name : b.name + "-" + std::to_string(cpus);
      auto body = [name, cpus, allowed, fn = b.fn](benchmark::State& st) {
        if (cpus > 0) {
          cpu_set_t some;
          CPU_ZERO(&some);
          for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c) {
            if (CPU_ISSET(c, &allowed)) CPU_SET(c, &some), ++taken;
          }
          ::sched_setaffinity(0, sizeof some, &some);
        }
        SetRunning(name);
        fn(st);
        internal::FinishAllocReport(st);
        SetRunning("");
        if (st.error_occurred()) benchmarkFailed = true;
      };
      if (warmUp) {
        benchmark::RegisterBenchmark((std::string(kWarmUpPrefix) + name).c_str(), body)
            ->Iterations(fixed)
            ->Repetitions(1);
      }
      auto* registered = benchmark::RegisterBenchmark(name.c_str(), std::move(body));
      if (fixed > 0) registered->Iterations(fixed);
    }
  }
  // How much longer the longest name the library lays out is than the name shown.
  const std::size_t suffix = (fixed > 0 ? ("/iterations:" + std::to_string(fixed)).size() : 0) +
                             (warmUp ? kWarmUpPrefix.size() + std::strlen("/repeats:1") : 0);
  // A listing goes to the reporter's own stream, stdout.
  auto reporter = MakeReporter(targets, suffix);
  benchmark::RunSpecifiedBenchmarks(reporter.get(), nullptr, ".");
  benchmark::Shutdown();
  ::sched_setaffinity(0, sizeof allowed, &allowed);
}

int Runner::Run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  HoldOpen(STDIN_FILENO);
  const bool stdoutClosed = HoldOpen(STDOUT_FILENO);
  HoldOpen(STDERR_FILENO);
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> owned;
  const char* prog = argc > 0 ? argv[0] : "chain_test";
  if (package.empty()) {
    const std::string_view p = prog;
    package = p.substr(p.rfind('/') + 1);
  }
  const CommandLine cl = ReadCommandLine(args, owned, SuiteName(), TakenVariables());
  if (!cl.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", prog, cl.error.c_str());
    return 2;
  }
  // The runner writes the results file itself, checking every write.
  std::erase_if(args,
                [](const char* a) { return std::string_view(a).starts_with("--benchmark_out="); });
  const bool listTests = cl.listTests;
  // Listing the benchmarks is not a run: the tests run only when they are listed too.
  const bool runsTests = !cl.benchmarkListing || listTests;
  const bool runsBenchmarks = cl.benchmarksSelected && !cl.benchmarkListing;
  // A death test's child, started anew by GoogleTest, reports through its parent alone.
  const bool deathTestChild = cl.deathTestChild;

  // GoogleTest writes its report where the runner can check the writing, copied to the file
  // at the end; its printer is made as the flags are read.
  const bool reportsTests = !deathTestChild && runsTests && !cl.testOutput.empty();
  // Open across exec: a death test's child started anew is given the same flag.
  const int testsReport = reportsTests ? ::memfd_create("tests-report", 0) : -1;
  std::string reportFlag;
  if (testsReport >= 0) {
    std::erase_if(args,
                  [](const char* a) { return std::string_view(a).starts_with("--gtest_output="); });
    reportFlag =
        "--gtest_output=" + cl.testOutputKind + ":/proc/self/fd/" + std::to_string(testsReport);
    args.push_back(reportFlag.data());
  }

  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (std::any_of(args.begin() + 1, args.end() - 1, [](const char* a) {
        return std::string_view(a) == "--help" || std::string_view(a) == "-h";
      })) {
    PrintBenchmarkHelp();  // the test runner's own help follows
  }
  // An exception that escapes a test ends the run with the crash report, which shows where it
  // was thrown; --gtest_catch_exceptions=1 has GoogleTest fail the test and go on instead.
  GTEST_FLAG_SET(catch_exceptions, false);
  ::testing::InitGoogleMock(&n, args.data());
  benchmark::Initialize(&n, args.data());
  if (n > 1) {
    for (int i = 1; i < n; ++i) {
      const std::string_view a = args[i];
      std::fprintf(stderr, "%s: %s: %.*s\n", prog,
                   a.starts_with('-') ? "unknown flag" : "unexpected argument",
                   static_cast<int>(a.size()), a.data());
    }
    std::fprintf(stderr, "%s: run '%s --help' for the flags it takes\n", prog, prog);
    return 2;
  }
  // Fuzz targets and examples are not run from here: the tables exist so that listing shows
  // there are none of them.
  (void)fuzzTargets_;
  (void)examples_;

  // The destinations, opened once the command line is known good and before anything runs.
  const bool machine = cl.MachineStdout();
  Record out(machine ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : STDOUT_FILENO, "stdout",
             cl.format);
  if (stdoutClosed) out.Fail(EBADF);
  std::unique_ptr<Record> file, tests;
  if (!deathTestChild && runsBenchmarks && !cl.out.empty()) {
    std::string why;
    const int fd = OpenOutput(cl.out, why);
    if (fd < 0) {
      std::fprintf(stderr, "%s: invalid flag value --benchmark_out=%s: cannot write %s: %s\n", prog,
                   cl.out.c_str(), cl.out.c_str(), why.c_str());
      return 2;
    }
    file = std::make_unique<Record>(fd, cl.out, cl.outFormat);
  }
  if (reportsTests) {
    std::string why;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(cl.testOutput).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    const int fd = OpenOutput(cl.testOutput, why);
    if (fd < 0 || testsReport < 0) {
      std::fprintf(stderr, "%s: invalid flag value --gtest_output=%s:%s: cannot write %s: %s\n",
                   prog, cl.testOutputKind.c_str(), cl.testOutput.c_str(), cl.testOutput.c_str(),
                   fd < 0 ? why.c_str() : std::strerror(errno));
      return 2;
    }
    tests = std::make_unique<Record>(fd, cl.testOutput, "tests");
    tests->SetInterruptedDocument([kind = cl.testOutputKind](std::string_view reason) {
      return InterruptedTestReport(kind, SuiteName(), reason);
    });
  }

  // With results in a machine format on stdout, everything else goes to stderr.
  FILE* const verdictOut = machine ? stderr : stdout;
  const auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  InstallCrashReport(package, fileno(verdictOut));
  if (deathTestChild) {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // blocked by the parent that started it
  }
  // Ends a run stopped from outside (a signal, the timeout): what was running, the records
  // finished as valid documents, the verdict with the reason. Nothing is written after it.
  const auto stop = [&, prog](const std::string& reason, const std::string& what, bool stacks) {
    Record::Lock().lock();  // held until the process ends
    if (::ftrylockfile(stdout) == 0) {
      ::fflush_unlocked(stdout);
      ::funlockfile(stdout);
    }
    const std::string running = Running();
    (void)WriteFully(STDERR_FILENO, std::string(prog) + ": " + what +
                                        (running.empty() ? "" : " while running " + running) +
                                        "\n");
    if (stacks) WriteThreadStacks();
    for (Record* r : {&out, file.get(), tests.get()}) {
      if (r) r->WriteInterrupted(reason);
    }
    char verdict[512];
    std::snprintf(verdict, sizeof verdict, "FAIL\t%s\t%.3fs\t%s\n", package.c_str(), elapsed(),
                  what.c_str());
    (void)WriteFully(fileno(verdictOut), verdict);
  };
  if (!deathTestChild) {
    HandleInterruption([&](int sig) {
      const std::string name(InterruptionName(sig));
      stop(name, "interrupted by " + name, false);
    });
  }
  // The timeout's watchdog: ends the run unless it finishes first.
  std::mutex timing;
  std::condition_variable finishedRun;
  bool runFinished = false;
  std::thread watchdog;
  if (!deathTestChild && cl.timeoutSeconds > 0) {
    watchdog = std::thread([&] {
      std::unique_lock<std::mutex> hold(timing);
      if (finishedRun.wait_for(hold, std::chrono::duration<double>(cl.timeoutSeconds),
                               [&] { return runFinished; })) {
        return;
      }
      stop("timeout", "timed out after --timeout=" + cl.timeout, true);
      std::_Exit(1);
    });
  }
  RegisterTests();
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTest);
  // The profiles cover the runs, not the start-up before them.
  if (std::string why; !deathTestChild && !StartProfiles(cl, why)) {
    std::fprintf(stderr, "%s: %s\n", prog, why.c_str());
    return 2;
  }
  bool testsFailed = false;
  int stderrError = 0;  // where it carries the tests' lines and the verdict
  if (runsTests) {
    if (cl.testFilterGiven) WarnOnEmptyTestSelection(cl, prog);
    std::fflush(stdout);
    const int savedStdout = machine ? ::dup(1) : -1;
    if (savedStdout >= 0) ::dup2(2, 1);
    testsFailed = RUN_ALL_TESTS() != 0;
    if (const int err = FlushError(stdout); err != 0) {
      if (machine)
        stderrError = err;
      else
        out.Fail(err);
    }
    if (savedStdout >= 0) {
      ::dup2(savedStdout, 1);
      ::close(savedStdout);
    }
    if (tests) {
      tests->Write(ReadAll(testsReport));
      tests->Close();
    }
  }

  if (cl.benchmarksSelected) {
    std::vector<ReportTarget> targets{
        {cl.format, ColorOn(cl.benchmarkColor), cl.countersTabular, &out}};
    if (file) targets.push_back({cl.outFormat, false, false, file.get()});
    RunBenchmarks(cl, prog, std::move(targets));
  }
  if (file) file->Close();
  out.Close();
  const std::vector<std::string> profileErrors =
      deathTestChild ? std::vector<std::string>() : StopProfiles();

  // Buffered writes fail where they are flushed: stdout, and stderr where it carries the
  // tests' lines and the verdict.
  std::cout.flush();
  if (const int err = FlushError(stdout); err != 0 || !std::cout) out.Fail(err ? err : EIO);
  bool failed = testsFailed || benchmarkFailed;
  for (const Record* r : {&out, file.get(), tests.get()}) {
    if (r && r->error() != 0) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", prog, r->name().c_str(),
                   std::strerror(r->error()));
      failed = true;
    }
  }
  for (const std::string& why : profileErrors) {
    std::fprintf(stderr, "%s: %s\n", prog, why.c_str());
    failed = true;
  }
  if (machine && stderrError == 0) stderrError = FlushError(stderr);
  if (stderrError != 0) {
    std::fprintf(stderr, "%s: cannot write stderr: %s\n", prog, std::strerror(stderrError));
    failed = true;
  }
  if (!listTests && !cl.benchmarkListing) {
    // Said where it can still be read.
    FILE* const to = verdictOut == stdout && out.error() != 0 ? stderr : verdictOut;
    std::fprintf(to, "%s\t%s\t%.3fs\n", failed ? "FAIL" : "ok  ", package.c_str(), elapsed());
    if (const int err = FlushError(to); err != 0 && !failed) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", prog, to == stdout ? "stdout" : "stderr",
                   std::strerror(err));
      failed = true;
    }
  } else if (out.error() != 0) {
    failed = true;
  }
  if (watchdog.joinable()) {
    {
      std::lock_guard<std::mutex> hold(timing);
      runFinished = true;
    }
    finishedRun.notify_one();
    watchdog.join();
  }
  // An interruption from here on finds the run complete and waits for the process to end.
  Record::Lock().lock();
  return failed ? 1 : 0;
}

}  // namespace lcc::testkit
