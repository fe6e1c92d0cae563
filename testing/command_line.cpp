#include "testing/command_line.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace lcc::testkit {

namespace {

enum class Kind {
  kBool,
  kInt,
  kSeconds,  // a duration in seconds, "s" allowed after the number
  kMinTime,  // seconds, or "<N>x" for a fixed iteration count
  kChoice,
  kColor,  // "auto" or a boolean word
  kText,
  kTestFilter,
  kTestOutput,  // "xml" | "json", optionally ":<path>"
  kBenchmarkFilter,
  kOutFile,
  kKeyValues,       // "key=value,key=value"
  kDeathTestChild,  // "file|line|index|write_fd", GoogleTest's own call of a death test's child
  kProfile,         // the runner's own: a file a profile is written to
  kDuration,        // the runner's own: "10m", "1h30m", "90s", "500ms"; 0 for none
  kCpuList,         // the runner's own: "1,2,4"
  kUnsupported,     // refused, for the reason in choices
};

struct KnownFlag {
  std::string_view name;
  Kind kind;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::string_view choices = {};  // space-separated
};

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Longer than any run needs; a day keeps the arithmetic of the benchmark runner finite.
constexpr double kMaxSeconds = 86400;
// The filter's compiled form may take this much memory; a pattern that needs more is refused.
constexpr std::int64_t kMaxFilterMemory = 64 << 20;

// Every flag of GoogleTest 1.12 and Google Benchmark 1.7 that a user may give. Flags not listed
// here are left to the libraries, which refuse those they do not know.
constexpr KnownFlag kFlags[] = {
    {"gtest_also_run_disabled_tests", Kind::kBool},
    {"gtest_break_on_failure", Kind::kBool},
    {"gtest_brief", Kind::kBool},
    {"gtest_catch_exceptions", Kind::kBool},
    {"gtest_color", Kind::kColor},
    {"gtest_death_test_style", Kind::kChoice, 0, 0, "fast threadsafe"},
    {"gtest_death_test_use_fork", Kind::kBool},
    {"gtest_fail_fast", Kind::kBool},
    {"gtest_filter", Kind::kTestFilter},
    {"gtest_flagfile", Kind::kUnsupported, 0, 0,
     "give the flags on the command line, where they are checked"},
    {"gtest_internal_run_death_test", Kind::kDeathTestChild},
    {"gtest_list_tests", Kind::kBool},
    {"gtest_output", Kind::kTestOutput},
    {"gtest_print_time", Kind::kBool},
    {"gtest_print_utf8", Kind::kBool},
    {"gtest_random_seed", Kind::kInt, 0, 99999},
    {"gtest_recreate_environments_when_repeating", Kind::kBool},
    {"gtest_repeat", Kind::kInt, -1, kInt32Max},
    {"gtest_shuffle", Kind::kBool},
    {"gtest_stack_trace_depth", Kind::kInt, 0, 100},
    // GoogleTest ends the run when the connection cannot be made or is lost.
    {"gtest_stream_result_to", Kind::kUnsupported, 0, 0,
     "a lost connection would end the run; write the results with --gtest_output"},
    {"gtest_throw_on_failure", Kind::kBool},
    {"benchmark_color", Kind::kColor},
    {"benchmark_context", Kind::kKeyValues},
    {"benchmark_counters_tabular", Kind::kBool},
    {"benchmark_display_aggregates_only", Kind::kBool},
    {"benchmark_enable_random_interleaving", Kind::kBool},
    {"benchmark_filter", Kind::kBenchmarkFilter},
    {"benchmark_format", Kind::kChoice, 0, 0, "console json csv"},
    {"benchmark_list_tests", Kind::kBool},
    {"benchmark_min_time", Kind::kMinTime},
    {"benchmark_min_warmup_time", Kind::kSeconds},
    {"benchmark_out", Kind::kOutFile},
    {"benchmark_out_format", Kind::kChoice, 0, 0, "console json csv"},
    {"benchmark_perf_counters", Kind::kText},
    {"benchmark_repetitions", Kind::kInt, 1, 100000},
    {"benchmark_report_aggregates_only", Kind::kBool},
    {"benchmark_time_unit", Kind::kChoice, 0, 0, "ns us ms s"},
    {"cpuprofile", Kind::kProfile},
    {"memprofile", Kind::kProfile},
    {"memprofilerate", Kind::kInt, 1, std::int64_t{1} << 30},
    {"mutexprofile", Kind::kProfile},
    {"timeout", Kind::kDuration},
    {"cpu", Kind::kCpuList},
};

// The CPUs this process may run on.
int AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A duration written as numbers with units, "1h30m", "90s", "2.5s", "500ms"; "0" alone is none.
bool ParseDuration(std::string_view v, double& seconds) {
  seconds = 0;
  if (v == "0") return true;
  if (v.empty()) return false;
  constexpr std::pair<std::string_view, double> kUnits[] = {
      {"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3}, {"s", 1}, {"m", 60}, {"h", 3600}};
  while (!v.empty()) {
    double n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end == v.data() || !std::isfinite(n) || n < 0) return false;
    v.remove_prefix(static_cast<std::size_t>(end - v.data()));
    const auto* const unit = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const auto& u) {
      return v.starts_with(u.first) && !(u.first == "m" && v.starts_with("ms"));
    });
    if (unit == std::end(kUnits)) return false;
    seconds += n * unit->second;
    v.remove_prefix(unit->first.size());
  }
  return seconds > 0;
}

// The boolean words both libraries are given in the one spelling that they read alike.
bool ParseBool(std::string_view v, bool& out) {
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view t : {"", "1", "true", "t", "yes", "y", "on"}) {
    if (lower == t) return out = true;
  }
  for (std::string_view f : {"0", "false", "f", "no", "n", "off"}) {
    if (lower == f) return !(out = false);
  }
  return false;
}

bool ParseInt(std::string_view v, std::int64_t& out) {
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return !v.empty() && ec == std::errc() && end == v.data() + v.size();
}

bool ParseSeconds(std::string_view v, double& out) {
  if (!v.empty() && v.back() == 's') v.remove_suffix(1);
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return !v.empty() && ec == std::errc() && end == v.data() + v.size() && std::isfinite(out);
}

bool IsChoice(std::string_view choices, std::string_view v) {
  while (!choices.empty()) {
    const auto space = choices.find(' ');
    if (choices.substr(0, space) == v) return true;
    if (space == std::string_view::npos) break;
    choices.remove_prefix(space + 1);
  }
  return false;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Why path cannot be written, or empty when it can. Opens it as the writer will (creating the
// missing folders on the way when makesFolders, as GoogleTest does) and takes back whatever
// the probe created, so a refused value and an accepted one both leave the disk as it was.
// A FIFO or a device is not opened here: opening a FIFO waits for its reader, and closing it
// again would end the reader's input. The runner opens those once, without waiting.
std::string UnwritableReason(const std::filesystem::path& path, bool makesFolders) {
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    if (S_ISDIR(target.st_mode)) return std::strerror(EISDIR);
    return ::access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  }
  std::vector<std::filesystem::path> made;
  std::string why;
  for (std::filesystem::path dir = path.parent_path(); !dir.empty() && makesFolders;
       dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 || errno != ENOENT) break;
    made.insert(made.begin(), dir);
  }
  for (const auto& dir : made) {
    if (::mkdir(dir.c_str(), 0777) != 0) {
      why = dir.string() + ": " + std::strerror(errno);
      made.resize(static_cast<std::size_t>(&dir - made.data()));
      break;
    }
  }
  if (why.empty()) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      why = std::strerror(errno);
    } else {
      ::close(fd);
      if (!existed) ::unlink(path.c_str());
    }
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  return why;
}

// Whether two output paths name one file: the same file on disk, or the same path not made yet.
// Devices (/dev/null) may take any number of writers.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
  }
  std::error_code ec;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

class Reader {
 public:
  Reader(std::vector<std::string>& owned, std::string_view suite, std::string_view program)
      : owned_(owned), suite_(suite), program_(program) {}

  // Checks one flag; returns the argument to hand on (nullptr drops it) or sets the error.
  // variable is the environment variable that gave it, for the messages; null for a flag.
  char* Read(char* arg, CommandLine& cl, const Variable* variable = nullptr) {
    variable_ = variable ? std::string_view(variable->name) : std::string_view();
    value_ = variable ? std::string_view(variable->value) : std::string_view();
    const std::string_view a = arg;
    if (!a.starts_with("--")) return arg;
    const auto eq = a.find('=');
    const std::string_view name = a.substr(2, eq == std::string_view::npos ? eq : eq - 2);
    const bool hasValue = eq != std::string_view::npos;
    const std::string_view v = hasValue ? a.substr(eq + 1) : std::string_view();
    const auto* const known = std::find_if(std::begin(kFlags), std::end(kFlags),
                                           [name](const KnownFlag& f) { return f.name == name; });
    if (known == std::end(kFlags)) return arg;
    flag_ = a;
    if (!hasValue && known->kind != Kind::kBool) {
      return Fail(cl, "needs a value (--" + std::string(name) + "=...)");
    }
    switch (known->kind) {
      case Kind::kBool: {
        bool on = false;
        if (!ParseBool(v, on)) return Fail(cl, "want true or false");
        if (name == "benchmark_list_tests" && on)
          cl.benchmarksSelected = cl.benchmarkListing = true;
        if (name == "benchmark_list_tests" && !on) cl.benchmarkListing = false;
        if (name == "benchmark_counters_tabular") cl.countersTabular = on;
        if (name == "gtest_list_tests") cl.listTests = on;
        return Own("--" + std::string(name) + (on ? "=1" : "=0"));
      }
      case Kind::kInt: {
        std::int64_t n = 0;
        if (!ParseInt(v, n) || n < known->lo || n > known->hi) {
          return Fail(cl, "want a whole number from " + std::to_string(known->lo) + " to " +
                              std::to_string(known->hi));
        }
        if (name == "benchmark_repetitions") cl.repetitions = static_cast<int>(n);
        if (name == "memprofilerate") {
          cl.memProfileRate = n;
          return nullptr;
        }
        return arg;
      }
      case Kind::kSeconds: {
        double s = 0;
        if (!ParseSeconds(v, s) || s < 0 || s > kMaxSeconds) {
          return Fail(cl, "want seconds from 0 to " + std::to_string(int(kMaxSeconds)));
        }
        cl.warmupTimeGiven = true;
        return Own("--" + std::string(name) + "=" + std::string(v.substr(0, v.find('s'))));
      }
      case Kind::kMinTime: return ReadMinTime(v, cl);
      case Kind::kChoice: {
        if (!IsChoice(known->choices, v)) {
          std::string want(known->choices);
          std::replace(want.begin(), want.end(), ' ', '|');
          return Fail(cl, "want one of " + want);
        }
        if (name == "benchmark_format") cl.format = v;
        if (name == "benchmark_out_format") cl.outFormat = v;
        return arg;
      }
      case Kind::kColor: {
        bool on = false;
        const bool isAuto = v == "auto";
        if (!isAuto && !ParseBool(v, on)) return Fail(cl, "want auto, true or false");
        const bool gtest = name.starts_with("gtest_");
        const std::string value = isAuto  ? "auto"
                                  : gtest ? (on ? "yes" : "no")
                                          : (on ? "true" : "false");
        if (!gtest) cl.benchmarkColor = value;
        return Own("--" + std::string(name) + "=" + value);
      }
      case Kind::kText: return arg;
      case Kind::kTestFilter: return ReadTestFilter(v, cl);
      case Kind::kTestOutput: {
        const auto colon = v.find(':');
        const std::string_view kind = v.substr(0, colon);
        if (kind != "xml" && kind != "json") return Fail(cl, "want xml[:path] or json[:path]");
        if (colon != std::string_view::npos && colon + 1 == v.size()) {
          return Fail(cl, "no path after the colon (want xml[:path] or json[:path])");
        }
        // Without a path GoogleTest writes test_detail.<kind> in the working folder.
        const std::string path = colon == std::string_view::npos
                                     ? "test_detail." + std::string(kind)
                                     : std::string(v.substr(colon + 1));
        // A path ending in a separator (or naming a folder) names a folder; GoogleTest names the
        // file in it after the executable, numbered so as not to overwrite one already there.
        std::filesystem::path target(path);
        std::error_code ec;
        if (path.back() == '/' || std::filesystem::is_directory(target, ec)) {
          const std::string exe = std::filesystem::path(program_).stem().string();
          target /= exe + "." + std::string(kind);
          for (int n = 1; std::filesystem::exists(target, ec); ++n) {
            target.replace_filename(exe + "_" + std::to_string(n) + "." + std::string(kind));
          }
        }
        const std::string why = UnwritableReason(target, /*makesFolders=*/true);
        if (!why.empty()) return Fail(cl, "cannot write " + path + ": " + why);
        cl.testOutputKind = kind;
        cl.testOutput = target.string();
        return arg;
      }
      case Kind::kBenchmarkFilter: return ReadBenchmarkFilter(v, cl) ? arg : nullptr;
      case Kind::kOutFile: {
        const std::string why =
            v.empty() ? "no file named" : UnwritableReason(std::string(v), /*makesFolders=*/false);
        if (!why.empty()) return Fail(cl, "cannot write " + std::string(v) + ": " + why);
        cl.out = v;
        return arg;
      }
      case Kind::kDeathTestChild: {
        // Anything else ends the process in GoogleTest's parser.
        const auto parts = Split(v, '|');
        std::int64_t n = 0, fd = 0;
        if (parts.size() != 4 || !ParseInt(parts[1], n) || n < 0 || !ParseInt(parts[2], n) ||
            n < 0 || !ParseInt(parts[3], fd) || fd < 0 || fd > kInt32Max ||
            ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
          return Fail(cl, "want file|line|index|fd with fd open (GoogleTest's own use)");
        }
        cl.deathTestChild = true;
        return arg;
      }
      case Kind::kKeyValues:
        for (std::string_view kv : Split(v, ',')) {
          const auto parts = Split(kv, '=');
          if (parts.size() != 2 || parts[0].empty()) return Fail(cl, "want key=value,...");
        }
        return arg;
      case Kind::kUnsupported: return Fail(cl, "not taken: " + std::string(known->choices));
      case Kind::kProfile: {
        const std::string why =
            v.empty() ? "no file named" : UnwritableReason(std::string(v), /*makesFolders=*/false);
        if (!why.empty()) return Fail(cl, "cannot write " + std::string(v) + ": " + why);
        (name == "cpuprofile"   ? cl.cpuProfile
         : name == "memprofile" ? cl.memProfile
                                : cl.mutexProfile) = v;
        return nullptr;
      }
      case Kind::kDuration: {
        double seconds = 0;
        if (!ParseDuration(v, seconds) || seconds > kMaxSeconds * 7) {
          return Fail(cl, "want a duration such as 10m, 1h30m or 90s, up to a week (0: none)");
        }
        cl.timeoutSeconds = seconds;
        cl.timeout = v;
        return nullptr;
      }
      case Kind::kCpuList: {
        const int allowed = AllowedCpus();
        cl.cpus.clear();
        for (std::string_view part : Split(v, ',')) {
          std::int64_t n = 0;
          if (!ParseInt(part, n) || n < 1 || n > allowed) {
            return Fail(cl, "want CPU counts from 1 to " + std::to_string(allowed) +
                                " (those this process may use), such as 1,2,4");
          }
          cl.cpus.push_back(static_cast<int>(n));
        }
        return nullptr;
      }
    }
    return arg;
  }

 private:
  char* Fail(CommandLine& cl, const std::string& why) {
    constexpr std::size_t kShown = 100;  // of a value that may be very long
    std::string shown(flag_);
    if (!variable_.empty()) shown = std::string(variable_) + "=" + std::string(value_);
    if (shown.size() > kShown) shown = shown.substr(0, kShown) + "...";
    // One line, whatever the value holds.
    for (char& c : shown) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    if (cl.error.empty()) {
      cl.error = (variable_.empty() ? "invalid flag value " : "invalid environment value ") +
                 shown + ": " + why;
    }
    return nullptr;
  }

  char* Own(std::string s) {
    owned_.push_back(std::move(s));
    return owned_.back().data();
  }

  // "<N>x" runs exactly N iterations (the runner applies it to each benchmark); seconds, with or
  // without the unit, go to the benchmark runner as a plain number.
  char* ReadMinTime(std::string_view v, CommandLine& cl) {
    if (!v.empty() && v.back() == 'x') {
      std::int64_t n = 0;
      if (!ParseInt(v.substr(0, v.size() - 1), n) || n < 1) {
        return Fail(cl, "want <N>x with N a whole number >= 1, or seconds");
      }
      cl.fixedIterations = n;
      return nullptr;
    }
    double s = 0;
    if (!ParseSeconds(v, s) || s <= 0 || s > kMaxSeconds) {
      return Fail(cl,
                  "want <N>x, or seconds above 0 and at most " + std::to_string(int(kMaxSeconds)));
    }
    cl.fixedIterations = 0;
    return Own("--benchmark_min_time=" + std::string(v.substr(0, v.find('s'))));
  }

  // A pattern without a '.' cannot match a "suite.name", so it is read as a name in the suite
  // as well; GoogleTest is given both forms.
  char* ReadTestFilter(std::string_view v, CommandLine& cl) {
    cl.testFilterGiven = true;
    cl.testFilter = v;
    cl.testFilterSource = variable_.empty() ? "--gtest_filter" : variable_;
    // As GoogleTest reads it: the first '-' starts the negative patterns.
    const auto dash = v.find('-');
    const auto widen = [this](std::string_view side, std::vector<std::string>& patterns) {
      std::string out;
      for (std::string_view part : Split(side, ':')) {
        if (part.empty()) continue;
        patterns.emplace_back(part);
        if (!out.empty()) out += ':';
        out += part;
        if (part.find('.') == std::string_view::npos) {
          out += ':' + std::string(suite_) + '.' + std::string(part);
        }
      }
      return out;
    };
    std::string widened = widen(v.substr(0, dash), cl.testPositives);
    cl.testPositiveAll = cl.testPositives.empty() && dash != std::string_view::npos;
    if (dash != std::string_view::npos)
      widened += '-' + widen(v.substr(dash + 1), cl.testNegatives);
    return Own("--gtest_filter=" + widened);
  }

  // Matched by an engine that takes time linear in the name whatever the pattern; the syntax
  // is the usual one of regular expressions (no back-references, which no such engine takes).
  bool ReadBenchmarkFilter(std::string_view v, CommandLine& cl) {
    cl.benchmarksSelected = true;
    cl.benchmarkFilterSource = variable_.empty() ? "--benchmark_filter" : variable_;
    std::string_view pattern = v == "all" ? "" : v;
    cl.benchmarkFilterNegative = pattern.starts_with('-');
    if (cl.benchmarkFilterNegative) pattern.remove_prefix(1);
    cl.benchmarkRegex.reset();
    if (!pattern.empty()) {
      RE2::Options options;
      options.set_log_errors(false);
      options.set_max_mem(kMaxFilterMemory);
      auto re =
          std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
      if (!re->ok()) {
        std::string why = re->error();
        if (why.size() > 100) why = why.substr(0, 100) + "...";
        Fail(cl,
             "not a regular expression the filter takes (no back-references, "
             "repetition counts up to 1000; " +
                 why + ")");
        return false;
      }
      cl.benchmarkRegex = std::move(re);
    }
    cl.benchmarkFilter = v;
    return true;
  }

  std::vector<std::string>& owned_;
  std::string_view suite_;
  std::string_view program_;
  std::string_view flag_;
  std::string_view variable_;
  std::string_view value_;
};

// The variables GoogleTest reads while it runs, rather than at start-up as its flags: checked
// here, left where they are. Empty when they are usable.
std::string CheckRuntimeVariables() {
  const auto invalid = [](std::string_view var, std::string_view value, std::string_view why) {
    std::string shown = std::string(var) + "=" + std::string(value.substr(0, 100));
    for (char& c : shown) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "invalid environment value " + shown + ": " + std::string(why);
  };
  // Sharding needs both variables, or neither.
  const char* total = std::getenv("GTEST_TOTAL_SHARDS");
  const char* index = std::getenv("GTEST_SHARD_INDEX");
  std::int64_t t = 0, i = 0;
  if (total && (!ParseInt(total, t) || t < 1 || t > kInt32Max)) {
    return invalid("GTEST_TOTAL_SHARDS", total, "want a whole number from 1 to 2147483647");
  }
  if (index && (!ParseInt(index, i) || i < 0 || (total && i >= t))) {
    return invalid("GTEST_SHARD_INDEX", index,
                   "want a whole number from 0 to GTEST_TOTAL_SHARDS - 1");
  }
  if ((total == nullptr) != (index == nullptr)) {
    return total ? invalid("GTEST_TOTAL_SHARDS", total, "GTEST_SHARD_INDEX is not set")
                 : invalid("GTEST_SHARD_INDEX", index, "GTEST_TOTAL_SHARDS is not set");
  }
  for (const char* var : {"GTEST_SHARD_STATUS_FILE", "TEST_PREMATURE_EXIT_FILE"}) {
    const char* path = std::getenv(var);
    if (path == nullptr) continue;
    const std::string why =
        *path ? UnwritableReason(path, /*makesFolders=*/false) : "no file named";
    if (!why.empty()) return invalid(var, path, "cannot write " + std::string(path) + ": " + why);
  }
  return "";
}

}  // namespace

bool IsFlagVariable(std::string_view name) {
  // GoogleTest reads no variable for these two.
  constexpr std::string_view kNotRead[] = {"gtest_list_tests", "gtest_internal_run_death_test"};
  for (const KnownFlag& f : kFlags) {
    // The runner's own flags have no variable: TIMEOUT or CPU may mean anything.
    if (!f.name.starts_with("gtest_") && !f.name.starts_with("benchmark_")) continue;
    if (f.name.size() != name.size() ||
        std::find(std::begin(kNotRead), std::end(kNotRead), f.name) != std::end(kNotRead)) {
      continue;
    }
    if (std::equal(f.name.begin(), f.name.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      return true;
    }
  }
  return false;
}

bool GlobMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool CommandLine::PatternSelects(std::string_view pattern, std::string_view suite,
                                 std::string_view name) {
  const std::string full = std::string(suite) + "." + std::string(name);
  return GlobMatches(pattern, full) ||
         (pattern.find('.') == std::string_view::npos && GlobMatches(pattern, name));
}

bool CommandLine::TestSelected(std::string_view suite, std::string_view name) const {
  const auto selects = [&](const std::string& p) { return PatternSelects(p, suite, name); };
  const bool in =
      testPositiveAll || std::any_of(testPositives.begin(), testPositives.end(), selects);
  return in && std::none_of(testNegatives.begin(), testNegatives.end(), selects);
}

bool CommandLine::BenchmarkSelected(const std::string& name) const {
  const bool matches = !benchmarkRegex || RE2::PartialMatch(name, *benchmarkRegex);
  return matches != benchmarkFilterNegative;
}

CommandLine ReadCommandLine(std::vector<char*>& args, std::vector<std::string>& owned,
                            std::string_view suite, std::span<const Variable> environment) {
  CommandLine cl;
  // The arguments handed on point into owned: it must not move while they are read.
  owned.reserve(owned.size() + args.size() + 2 * environment.size());
  Reader reader(owned, suite, args.empty() ? "" : args[0]);
  // The environment first, so that a flag on the command line wins, as in both libraries.
  std::vector<char*> fromEnvironment;
  for (const Variable& v : environment) {
    owned.push_back(v.flag);
    if (char* arg = reader.Read(owned.back().data(), cl, &v)) fromEnvironment.push_back(arg);
    if (!cl.error.empty()) return cl;
  }
  if (!environment.empty()) {
    args.insert(args.begin() + (args.empty() ? 0 : 1), fromEnvironment.begin(),
                fromEnvironment.end());
  }
  for (std::size_t i = 1 + fromEnvironment.size(); i < args.size() && cl.error.empty(); ++i) {
    args[i] = reader.Read(args[i], cl);
  }
  std::erase(args, nullptr);
  if (cl.error.empty()) cl.error = CheckRuntimeVariables();
  if (cl.error.empty() && !cl.out.empty() && !cl.testOutput.empty() &&
      SameFile(cl.out, cl.testOutput)) {
    cl.error = "--gtest_output and --benchmark_out name the same file: " + cl.out;
  }
  for (const auto& [path, flag] :
       {std::pair{&cl.out, "--benchmark_out"}, std::pair{&cl.testOutput, "--gtest_output"}}) {
    if (cl.error.empty() && !path->empty() && SameFile(*path, "/dev/stdout")) {
      cl.error = std::string("stdout and ") + flag + " name the same file: " + *path;
    }
  }
  return cl;
}

}  // namespace lcc::testkit
