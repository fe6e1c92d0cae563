#include "testing/runner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <system_error>
#include <thread>
#include <tuple>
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
#include "testing/verdict.h"
#include "testing/write_fully.h"

namespace lcc::testkit {

namespace {

// The verdict line's package and the tests' suite; the executable's own name unless set.
std::string package;
std::atomic<bool> benchmarkFailed{false};
// Set once the run has concluded: a stop from then on waits for the process to end.
std::atomic<bool> concluded{false};
// Set by the first stop (a signal, the timeout, a library's exit): one finishes the records,
// any other waits for it to end the process.
std::atomic<bool> stopping{false};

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

// A test that has ended, for the report of a run stopped before GoogleTest wrote its own.
struct Finished {
  std::string name;
  std::string file;
  int line;
  bool failed;
  bool skipped;
  double seconds;
  std::string failure;  // the first failure's message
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

std::string Seconds(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// GoogleTest's XML report of the tests that ended, as the text before and after the reason
// that goes on its root.
std::pair<std::string, std::string> StoppedXmlReport(const std::vector<Finished>& finished,
                                                     const std::string& suite) {
  std::size_t failures = 0;
  double seconds = 0;
  for (const Finished& f : finished) failures += f.failed, seconds += f.seconds;
  const std::string n = std::to_string(finished.size()), failed = std::to_string(failures);
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" + n +
                           "\" failures=\"" + failed + "\" disabled=\"0\" errors=\"0\" time=\"" +
                           Seconds(seconds) + "\" name=\"AllTests\" ";
  std::string tail = ">\n";
  if (!finished.empty()) {
    tail += "  <testsuite name=\"" + XmlEscape(suite) + "\" tests=\"" + n + "\" failures=\"" +
            failed + "\" disabled=\"0\" errors=\"0\" time=\"" + Seconds(seconds) + "\">\n";
    for (const Finished& f : finished) {
      tail += "    <testcase name=\"" + XmlEscape(f.name) + "\" file=\"" + XmlEscape(f.file) +
              "\" line=\"" + std::to_string(f.line) + "\" status=\"run\" result=\"" +
              (f.skipped ? "skipped" : "completed") + "\" time=\"" + Seconds(f.seconds) +
              "\" classname=\"" + XmlEscape(suite) + "\"";
      tail += f.failed ? ">\n      <failure message=\"" + XmlEscape(f.failure) +
                             "\" type=\"\"/>\n    </testcase>\n"
                       : " />\n";
    }
    tail += "  </testsuite>\n";
  }
  return {head, tail + "</testsuites>\n"};
}

// The same in GoogleTest's JSON layout.
std::pair<std::string, std::string> StoppedJsonReport(const std::vector<Finished>& finished,
                                                      const std::string& suite) {
  std::size_t failures = 0;
  double seconds = 0;
  for (const Finished& f : finished) failures += f.failed, seconds += f.seconds;
  const std::string n = std::to_string(finished.size()), failed = std::to_string(failures);
  const std::string head = "{\n  \"tests\": " + n + ",\n  \"failures\": " + failed +
                           ",\n  \"disabled\": 0,\n  \"errors\": 0,\n  \"time\": \"" +
                           Seconds(seconds) + "s\",\n  \"name\": \"AllTests\",\n  ";
  std::string tail = "\n  \"testsuites\": [";
  if (!finished.empty()) {
    tail += "\n    {\n      \"name\": \"" + jsontext::Escaped(suite) +
            "\",\n      \"tests\": " + n + ",\n      \"failures\": " + failed +
            ",\n      \"testsuite\": [";
    for (const Finished& f : finished) {
      tail += std::string(&f == finished.data() ? "" : ",") + "\n        {\"name\": \"" +
              jsontext::Escaped(f.name) + "\", \"file\": \"" + jsontext::Escaped(f.file) +
              "\", \"line\": " + std::to_string(f.line) + ", \"status\": \"RUN\", \"result\": \"" +
              (f.skipped ? "SKIPPED" : "COMPLETED") + "\", \"time\": \"" + Seconds(f.seconds) +
              "s\", \"classname\": \"" + jsontext::Escaped(suite) + "\"";
      if (f.failed) {
        tail += ", \"failures\": [{\"failure\": \"" + jsontext::Escaped(f.failure) +
                "\", \"type\": \"\"}]";
      }
      tail += "}";
    }
    tail += "\n      ]\n    }\n  ";
  }
  return {head, tail + "]\n}\n"};
}

// Gives the test report the document a stop writes, of the tests that ended so far.
void PrepareStoppedReport(Record& report, bool xml, const std::vector<Finished>& finished) {
  auto [head, tail] =
      xml ? StoppedXmlReport(finished, SuiteName()) : StoppedJsonReport(finished, SuiteName());
  report.PrepareStoppedDocument(std::move(head), std::move(tail));
}

// Names the running test for the crash report, and keeps the report a stop would write up to
// date as each test ends.
class RunningTest : public ::testing::EmptyTestEventListener {
 public:
  RunningTest(Record* report, bool xml) : report_(report), xml_(xml) {}

 private:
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
    finished_.push_back(std::move(f));
    if (report_) PrepareStoppedReport(*report_, xml_, finished_);
  }

  Record* report_;
  bool xml_;
  std::vector<Finished> finished_;
};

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

bool ColorOn(const std::string& flag) {
  if (flag != "auto") return flag == "true";
  const char* term = std::getenv("TERM");
  return ::isatty(1) && term && *term && std::string_view(term) != "dumb";
}

// The runner's flags, then the libraries' own help; exit status 0.
int PrintHelp(const char* prog) {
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
      "  --mutexprofile=<file>           where threads wait for the engine's lock\n"
      "  --dry_run                       check the command line and the environment as a run\n"
      "                                  would, then stop: exit 0 if it would start, 2 if not\n\n");
  std::fflush(stdout);
  char help[] = "--help";
  char* argv[] = {const_cast<char*>(prog), help, nullptr};
  int argc = 2;
  ::testing::InitGoogleMock(&argc, argv);  // prints GoogleTest's flags
  std::printf("\nGoogle Benchmark's flags (checked as above):\n");
  benchmark::PrintDefaultHelp();
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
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

// Everything one run holds, from reading its command line to its verdict.
struct Runner::RunState {
  RunState(int argc, char** argv)
      : args(argv, argv + argc), prog(argc > 0 ? argv[0] : "chain_test") {}
  ~RunState() { StopWatchdog(); }

  void StopWatchdog() {
    if (!watchdog.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(timing);
      runFinished = true;
    }
    finishedRun.notify_one();
    watchdog.join();
  }

  std::vector<char*> args;
  std::vector<std::string> owned;  // arguments the command line's reading rewrote
  const char* prog;
  CommandLine cl;
  bool stdoutClosed = false;
  bool runsTests = false;
  bool runsBenchmarks = false;
  bool reportsTests = false;
  int testsReport = -1;  // where GoogleTest writes its report, copied to the file at the end
  std::string reportFlag;
  int verdictFd = STDOUT_FILENO;
  std::unique_ptr<Record> out, file, tests, cpuProfile, memProfile, mutexProfile, prematureExit;
  bool testsFailed = false;
  int stderrError = 0;  // where stderr carries the tests' lines and the verdict

  std::mutex timing;
  std::condition_variable finishedRun;
  bool runFinished = false;
  std::thread watchdog;
};

struct Runner::Selected {
  std::string name;
  std::function<void(benchmark::State&)> fn;
};

namespace {

// Ends a run stopped from outside (a signal, the timeout): what was running, the records
// finished as valid documents, the verdict with the reason. Nothing is written after it.
void Stop(const char* prog, int verdictFd, std::string_view reason, const std::string& what,
          bool stacks) {
  if (stopping.exchange(true)) {
    for (;;) ::pause();
  }
  // Held until the process ends; a writer that cannot finish (a stalled stream) keeps its
  // record, and the others are finished without it.
  if (!Record::Lock().try_lock_for(std::chrono::seconds(2)) && concluded.load()) {
    for (;;) ::pause();
  }
  if (::ftrylockfile(stdout) == 0) {
    ::fflush_unlocked(stdout);
    ::funlockfile(stdout);
  }
  const std::string running = Running(), last = LastRan();
  const std::string where = !running.empty() ? " while running " + running
                            : !last.empty()  ? " after " + last + " had ended"
                                             : " before any test or benchmark started";
  (void)WriteFully(STDERR_FILENO, std::string(prog) + ": " + what + where + "\n");
  if (stacks) WriteThreadStacks();
  if (!Record::StopAll("interrupted", reason)) {
    for (;;) ::pause();  // a crash is ending the run
  }
  // Said where it can still be read: a stream that takes nothing within a second (a reader
  // that stopped reading) is passed over.
  pollfd ready{verdictFd, POLLOUT, 0};
  if (::poll(&ready, 1, 1000) != 1 || (ready.revents & POLLOUT) == 0 ||
      WriteVerdict(verdictFd, /*failed=*/true, what) != 0) {
    if (verdictFd != STDERR_FILENO) (void)WriteVerdict(STDERR_FILENO, /*failed=*/true, what);
  }
}

}  // namespace

int Runner::Run(int argc, char** argv) {
  StartVerdictClock(package);
  RunState s(argc, argv);
  if (const int status = ReadCommand(s); status >= 0) return status;
  try {
    InstallStops(s);
  } catch (const std::system_error& e) {  // a thread of the runner's own that cannot start
    std::fprintf(stderr, "%s: cannot start the run: %s\n", s.prog, e.what());
    std::fflush(stderr);
    concluded.store(true);
    (void)WriteVerdict(s.verdictFd, /*failed=*/true, "cannot start the run");
    return 1;
  }
  if (const int status = OpenDestinations(s); status >= 0) {
    concluded.store(true);  // refused: no verdict
    return status;
  }
  RunTests(s);
  RunBenchmarks(s);
  return Conclude(s);
}

int Runner::ReadCommand(RunState& s) {
  HoldOpen(STDIN_FILENO);
  s.stdoutClosed = HoldOpen(STDOUT_FILENO);
  HoldOpen(STDERR_FILENO);
  if (package.empty()) {
    const std::string_view p = s.prog;
    package = p.substr(p.rfind('/') + 1);
    StartVerdictClock(package);
  }
  s.cl = ReadCommandLine(s.args, s.owned, SuiteName(), TakenVariables());
  if (s.cl.help) return PrintHelp(s.prog);
  if (!s.cl.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", s.prog, s.cl.error.c_str());
    return 2;
  }
  if (s.cl.dryRun) return 0;
  // The runner writes the results file itself, checking every write.
  std::erase_if(s.args,
                [](const char* a) { return std::string_view(a).starts_with("--benchmark_out="); });
  // Listing the benchmarks is not a run: the tests run only when they are listed too.
  s.runsTests = !s.cl.benchmarkListing || s.cl.listTests;
  s.runsBenchmarks = s.cl.benchmarksSelected && !s.cl.benchmarkListing;
  // A death test's child, started anew by GoogleTest, reports through its parent alone.
  s.reportsTests = !s.cl.deathTestChild && s.runsTests && !s.cl.testOutput.empty();
  if (s.reportsTests) {
    // GoogleTest writes its report where the runner can check the writing; its printer is
    // made as the flags are read. Open across exec: a death test's child is given the flag.
    s.testsReport = ::memfd_create("tests-report", 0);
    if (s.testsReport < 0) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", s.prog, s.cl.testOutput.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::erase_if(s.args,
                  [](const char* a) { return std::string_view(a).starts_with("--gtest_output="); });
    s.reportFlag =
        "--gtest_output=" + s.cl.testOutputKind + ":/proc/self/fd/" + std::to_string(s.testsReport);
    s.args.push_back(s.reportFlag.data());
  }
  int n = static_cast<int>(s.args.size());
  s.args.push_back(nullptr);
  // An exception that escapes a test ends the run with the crash report, which shows where it
  // was thrown; --gtest_catch_exceptions=1 has GoogleTest fail the test and go on instead.
  GTEST_FLAG_SET(catch_exceptions, false);
  ::testing::InitGoogleMock(&n, s.args.data());
  benchmark::Initialize(&n, s.args.data());
  if (n > 1) {  // every argument was checked: one left over is the runner's own mistake
    std::fprintf(stderr, "%s: internal error: %s was left unread\n", s.prog, s.args[1]);
    return 3;
  }
  return -1;
}

// The signals, the crash report and the timeout, before the first byte of any output.
void Runner::InstallStops(RunState& s) {
  // With results in a machine format on stdout, everything else goes to stderr.
  s.verdictFd = s.cl.MachineStdout() ? STDERR_FILENO : STDOUT_FILENO;
  InstallCrashReport(s.verdictFd);
  if (s.cl.deathTestChild) {
    ReleaseInterruption();  // held back by the parent that started it
    return;
  }
  // A library that ends the process itself (the benchmark library, when it cannot read what
  // it reports about the machine) still leaves whole documents and a verdict.
  static int exitVerdictFd;
  exitVerdictFd = s.verdictFd;
  std::atexit([] {
    if (concluded.exchange(true) || stopping.exchange(true)) return;
    (void)Record::Lock().try_lock_for(std::chrono::seconds(2));  // held until the end
    Record::StopAll("interrupted", "the process was ended from inside a library");
    (void)WriteVerdict(exitVerdictFd, /*failed=*/true, "ended from inside a library");
  });
  HandleInterruption([prog = s.prog, fd = s.verdictFd](int sig) {
    const std::string name(InterruptionName(sig));
    Stop(prog, fd, name, "interrupted by " + name, false);
  });
  if (s.cl.timeoutSeconds <= 0) return;
  s.watchdog = std::thread([&s] {
    std::unique_lock<std::mutex> hold(s.timing);
    if (s.finishedRun.wait_for(hold, std::chrono::duration<double>(s.cl.timeoutSeconds),
                               [&] { return s.runFinished; })) {
      return;
    }
    ::alarm(20);  // should the stop itself not end (a stalled stream)
    Stop(s.prog, s.verdictFd, "timeout", "timed out after --timeout=" + s.cl.timeout, true);
    std::_Exit(1);
  });
}

// The destinations, opened once the command line is known good and before anything runs.
int Runner::OpenDestinations(RunState& s) {
  const CommandLine& cl = s.cl;
  const bool machine = cl.MachineStdout();
  s.out = std::make_unique<Record>(
      machine ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : STDOUT_FILENO, "stdout", cl.format);
  if (s.stdoutClosed) s.out->Fail(EBADF);
  if (cl.deathTestChild) return -1;
  const auto open = [&s](std::unique_ptr<Record>& r, const std::string& flag,
                         const std::string& path, const std::string& format) {
    std::string why;
    r = Record::ToFile(path, format, why);
    if (!r) {
      std::fprintf(stderr, "%s: invalid flag value %s: cannot write %s: %s\n", s.prog, flag.c_str(),
                   path.c_str(), why.c_str());
    }
    return r != nullptr;
  };
  if (s.runsBenchmarks && !cl.out.empty() &&
      !open(s.file, "--benchmark_out=" + cl.out, cl.out, cl.outFormat)) {
    return 2;
  }
  if (s.reportsTests) {
    std::error_code ec;
    const std::filesystem::path parent = ResolvedPath(cl.testOutput).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    const std::string flag = "--gtest_output=" + cl.testOutputKind + ":" + cl.testOutput;
    if (!open(s.tests, flag, cl.testOutput, "tests-" + cl.testOutputKind)) return 2;
    PrepareStoppedReport(*s.tests, cl.testOutputKind == "xml", {});
  }
  for (const auto& [record, flag, path] :
       {std::tuple{&s.cpuProfile, "--cpuprofile=", &cl.cpuProfile},
        {&s.memProfile, "--memprofile=", &cl.memProfile},
        {&s.mutexProfile, "--mutexprofile=", &cl.mutexProfile}}) {
    if (!path->empty() && !open(*record, flag + *path, *path, "profile")) return 2;
  }
  // The profiles cover the runs, not the start-up before them.
  if (std::string why; !StartProfiles(cl, why)) {
    std::fprintf(stderr, "%s: %s\n", s.prog, why.c_str());
    return 2;
  }
  return -1;
}

void Runner::RunTests(RunState& s) const {
  RegisterTests();
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new RunningTest(s.tests.get(), s.cl.testOutputKind == "xml"));
  if (!s.runsTests) return;
  if (s.cl.testFilterGiven) WarnOnEmptyTestSelection(s);
  const bool machine = s.cl.MachineStdout();
  std::fflush(stdout);
  const int savedStdout = machine ? ::dup(1) : -1;
  if (savedStdout >= 0) ::dup2(2, 1);
  ::setenv(kDeathTestParent, std::to_string(::getpid()).c_str(), 1);
  // GoogleTest's mark of a run that ends early, made through the runner's writer: whole before
  // the tests start, removed once they have ended.
  std::string marker;
  if (const char* path = std::getenv("TEST_PREMATURE_EXIT_FILE"); path && !s.cl.deathTestChild) {
    marker = ResolvedPath(path).string();
    ::unsetenv("TEST_PREMATURE_EXIT_FILE");
    std::string why;
    s.prematureExit = Record::ToFile(marker, "marker", why);
    if (s.prematureExit) {
      s.prematureExit->Write("0");
    } else {
      const int error = errno != 0 ? errno : EIO;
      s.prematureExit = std::make_unique<Record>(-1, marker, "marker");
      s.prematureExit->Fail(error);
    }
    s.prematureExit->Close();
  }
  s.testsFailed = RUN_ALL_TESTS() != 0;
  if (!marker.empty() && s.prematureExit->error() == 0) ::unlink(marker.c_str());
  if (const int err = FlushError(stdout); err != 0) {
    if (machine)
      s.stderrError = err;
    else
      s.out->Fail(err);
  }
  if (savedStdout >= 0) {
    ::dup2(savedStdout, 1);
    ::close(savedStdout);
  }
  if (s.tests) {
    // GoogleTest does not check its writes: a report cut short (by a file size limit, which
    // holds in memory too) is a failed write of the file.
    const bool xml = s.cl.testOutputKind == "xml";
    const off_t size = ::lseek(s.testsReport, 0, SEEK_END);
    const std::string_view end = xml ? "</testsuites>\n" : "}\n";
    char last[16] = {};
    if (size < static_cast<off_t>(end.size()) ||
        ::pread(s.testsReport, last, end.size(), size - static_cast<off_t>(end.size())) !=
            static_cast<ssize_t>(end.size()) ||
        end != std::string_view(last, end.size())) {
      s.tests->Fail(EFBIG);
    }
    s.tests->WriteFrom(s.testsReport);
    s.tests->Close();
  }
}

int Runner::Conclude(RunState& s) {
  if (s.file) s.file->Close();
  s.out->Close();
  if (!s.cl.deathTestChild) {
    StopProfiles(s.cpuProfile.get(), s.memProfile.get(), s.mutexProfile.get());
  }
  for (Record* r : {s.cpuProfile.get(), s.memProfile.get(), s.mutexProfile.get()}) {
    if (r) r->Close();
  }
  // Buffered writes fail where they are flushed: stdout, and stderr where it carries the
  // tests' lines and the verdict.
  std::cout.flush();
  if (const int err = FlushError(stdout); err != 0 || !std::cout) s.out->Fail(err ? err : EIO);
  bool failed = s.testsFailed || benchmarkFailed.load();
  for (const Record* r : {s.out.get(), s.file.get(), s.tests.get(), s.cpuProfile.get(),
                          s.memProfile.get(), s.mutexProfile.get(), s.prematureExit.get()}) {
    if (r && r->error() != 0) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", s.prog, r->name().c_str(),
                   r->error() == ENODATA ? "the profile is empty" : std::strerror(r->error()));
      failed = true;
    }
  }
  if (s.verdictFd == STDERR_FILENO && s.stderrError == 0) s.stderrError = FlushError(stderr);
  if (s.stderrError != 0) {
    std::fprintf(stderr, "%s: cannot write stderr: %s\n", s.prog, std::strerror(s.stderrError));
    failed = true;
  }
  if (!s.cl.listTests && !s.cl.benchmarkListing) {
    // Said where it can still be read.
    const int to = s.out->error() != 0 ? STDERR_FILENO : s.verdictFd;
    std::fflush(stderr);
    if (const int err = WriteVerdict(to, failed); err != 0 && !failed) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", s.prog,
                   to == STDOUT_FILENO ? "stdout" : "stderr", std::strerror(err));
      failed = true;
      // What reached the stream of an ok line is taken back by the verdict that holds.
      std::fflush(stderr);
      (void)WriteVerdict(STDERR_FILENO, failed);
    }
  } else if (s.out->error() != 0) {
    failed = true;
  }
  s.StopWatchdog();
  // An interruption from here on finds the run complete and waits for the process to end.
  concluded.store(true);
  Record::Lock().lock();
  return failed ? 1 : 0;
}

void Runner::WarnOnEmptyTestSelection(const RunState& s) const {
  const CommandLine& cl = s.cl;
  const std::string suite = SuiteName();
  bool warned = false;
  for (const std::string& p : cl.testPositives) {
    if (std::none_of(tests_.begin(), tests_.end(), [&](const TestEntry& e) {
          return CommandLine::PatternSelects(p, suite, e.name);
        })) {
      std::fprintf(stderr, "%s: warning: %s pattern '%s' matches no test\n", s.prog,
                   cl.testFilterSource.c_str(), p.c_str());
      warned = true;
    }
  }
  // A filter of negative patterns alone (-*) leaves the tests out on purpose.
  if (!warned && !cl.testPositiveAll &&
      std::none_of(tests_.begin(), tests_.end(),
                   [&](const TestEntry& e) { return cl.TestSelected(suite, e.name); })) {
    std::fprintf(stderr, "%s: warning: %s=%s selects no test\n", s.prog,
                 cl.testFilterSource.c_str(), cl.testFilter.c_str());
  }
}

std::vector<Runner::Selected> Runner::SelectBenchmarks(const RunState& s) const {
  std::vector<Selected> selected;
  for (const BenchmarkEntry& e : benchmarks_) {
    if (e.fn && s.cl.BenchmarkSelected(e.name)) selected.push_back({e.name, e.fn});
    if (e.table) {
      SubBenchmarks subs;
      e.table(subs);
      for (auto& sub : subs.subs_) {
        std::string name = std::string(e.name) + "/" + sub.name;
        if (s.cl.BenchmarkSelected(name)) selected.push_back({std::move(name), std::move(sub.fn)});
      }
    }
  }
  return selected;
}

namespace {

// A benchmark's body as the runner runs it: on its CPUs, named for the crash report, inside
// its allocation window; a failure to get a resource (a thread, memory) fails it by name.
std::function<void(benchmark::State&)> Body(std::string name, int cpus, cpu_set_t allowed,
                                            std::function<void(benchmark::State&)> fn) {
  return [name = std::move(name), cpus, allowed, fn = std::move(fn)](benchmark::State& st) {
    if (cpus > 0) {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c) {
        if (CPU_ISSET(c, &allowed)) CPU_SET(c, &some), ++taken;
      }
      ::sched_setaffinity(0, sizeof some, &some);
    }
    SetRunning(name);
    try {
      AllocWindow window(st);
      fn(st);
    } catch (const std::system_error& e) {
      st.SkipWithError((std::string("cannot run: ") + e.what()).c_str());
    } catch (const std::bad_alloc&) {
      st.SkipWithError("cannot run: out of memory");
    }
    SetRunning("");
    if (st.error_occurred()) benchmarkFailed.store(true);
  };
}

}  // namespace

void Runner::RunBenchmarks(RunState& s) const {
  if (!s.cl.benchmarksSelected) return;
  const CommandLine& cl = s.cl;
  std::vector<ReportTarget> targets{
      {cl.format, ColorOn(cl.benchmarkColor), cl.countersTabular, s.out.get()}};
  if (s.file) targets.push_back({cl.outFormat, false, false, s.file.get()});
  const std::vector<Selected> selected = SelectBenchmarks(s);
  if (selected.empty()) {
    std::fprintf(stderr, "%s: warning: %s=%s matches no benchmark\n", s.prog,
                 cl.benchmarkFilterSource.c_str(), cl.benchmarkFilter.c_str());
    if (cl.benchmarkListing) return;
    // A machine format still gets its document, with no benchmark in it.
    std::erase_if(targets, [](const ReportTarget& t) { return t.format == "console"; });
    if (targets.empty()) return;
    auto reporter = MakeReporter(targets, Naming{});
    benchmark::BenchmarkReporter::Context context;
    context.name_field_width = 10;
    reporter->ReportContext(context);
    reporter->Finalize();
    return;
  }
  // A fixed count is applied to each benchmark, which the library then names
  // "<name>/iterations:N"; the reporters show the name as registered.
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
  // The record's num_cpus is the machine's; the figures were measured on the CPUs the process
  // could use (taskset, a cgroup's cpuset), which the tools show instead.
  benchmark::AddCustomContext("cpus_allowed", std::to_string(CPU_COUNT(&allowed)));
  const std::vector<int> counts = cl.cpus.empty() ? std::vector<int>{0} : cl.cpus;
  for (const Selected& b : selected) {
    for (const int cpus : counts) {
      const std::string name = cpus == 0 ? b.name : b.name + "-" + std::to_string(cpus);
      if (warmUp) {
        benchmark::RegisterBenchmark(Naming::WarmUpName(name).c_str(),
                                     Body(name, cpus, allowed, b.fn))
            ->Iterations(fixed)
            ->Repetitions(1);
      }
      auto* registered =
          benchmark::RegisterBenchmark(name.c_str(), Body(name, cpus, allowed, b.fn));
      if (fixed > 0) registered->Iterations(fixed);
    }
  }
  // A listing goes to the reporter's own stream, stdout.
  auto reporter = MakeReporter(targets, Naming{fixed, warmUp});
  benchmark::RunSpecifiedBenchmarks(reporter.get(), nullptr, ".");
  benchmark::Shutdown();
  ::sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace lcc::testkit
