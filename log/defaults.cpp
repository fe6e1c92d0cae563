/*
 * Holds the facade's start-up state and the functions that write its times and levels. Init runs
 * its steps once, in order: it fills the colour table, stores the internal package list, derives
 * the coloured names from the colour table, then builds the two loggers. Each logger comes from
 * StartupConfig, with a callerCore put around the core that the build produces. The encoders use
 * none of these tables.
 */
#include "log/defaults.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "log/caller_internal.h"

namespace lcc::log {

absl::flat_hash_map<level::Level, Color> levelToColor;
absl::flat_hash_map<level::Level, std::string> levelToCapitalColorString;
// Null until Init has run, as is root.
std::shared_ptr<Logger> globalLogger;
std::shared_ptr<Logger> root;

namespace {

std::shared_ptr<Logger> NewStartupLogger() {
  logging::Logger logger;
  const logging::Option opts[] = {
      logging::AddCaller(),
      logging::WrapCore([](std::shared_ptr<logcore::Core> core) -> std::shared_ptr<logcore::Core> {
        return std::make_shared<callerCore>(std::move(core));
      }),
  };
  // Standard error as output: building cannot fail.
  (void)StartupConfig().Build(logger, opts);
  return NewBaseLogger(std::move(logger));
}

}  // namespace

std::string Color::Wrap(std::string_view text) const {
  std::string out;
  out.reserve(sequence_.size() + text.size() + kReset.Sequence().size());
  out.append(sequence_);
  out.append(text);
  out.append(kReset.Sequence());
  return out;
}

void termTimeEncoder(logcore::TimePoint t, logcore::PrimitiveEncoder& enc) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch());
  // Rounding down keeps the remainder within 0 to 999 even before 1970: -1 ms becomes second -1
  // and 999 ms.
  const auto secs = floor<seconds>(sinceEpoch);
  const auto tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  // The text takes 20 characters, so it fits with its terminator and n stays inside the buffer.
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "[%02d-%02d|%02d:%02d:%02d.%03d]", tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                              static_cast<int>((sinceEpoch - secs).count()));
  enc.AppendString(std::string_view(buf, static_cast<std::size_t>(n)));
}

void jsonLevelEncoder(logcore::Level l, logcore::PrimitiveEncoder& enc) {
  enc.AppendString(level::LowerString(static_cast<level::Level>(static_cast<std::int8_t>(l))));
}

logging::Config StartupConfig() {
  logging::Config cfg = logging::NewProductionConfig();
  cfg.disableStacktrace = true;
  cfg.encoding = "console";
  cfg.encoderConfig.encodeLevel = logcore::CapitalLevelEncoder;
  cfg.encoderConfig.encodeTime = logcore::ISO8601TimeEncoder;
  return cfg;
}

void Init() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, so the tables are complete whenever
  // Init returns.
  std::call_once(once, [] {
    using level::Level;
    levelToColor = {
        {Level::kFatal, kRed},       {Level::kError, kYellow},      {Level::kWarn, kBoldYellow},
        {Level::kInfo, kReset},      {Level::kTrace, kBoldMagenta}, {Level::kDebug, kBoldBlue},
        {Level::kVerbo, kBoldGreen},
    };
    levelToCapitalColorString.clear();
    levelToCapitalColorString.reserve(levelToColor.size());
    StoreInternalPkgs({
        {.path = kModulePath, .ns = "lcc::log::"},
        {.path = "platform/logging", .ns = "lcc::logging::"},
        {.path = "platform/logging/logcore", .ns = "lcc::logcore::"},
    });
    // Must come after levelToColor is filled, since the loop takes both levels and colours from
    // it.
    for (const auto& [l, c] : levelToColor) levelToCapitalColorString[l] = c.Wrap(level::String(l));
    globalLogger = NewStartupLogger();
    root = NewStartupLogger();
  });
}

}  // namespace lcc::log
