/*
 * Compares the colour tables, encoders, configurations and start-up loggers with exact expected
 * values. The suite calls Init before its first test, so the tests read state that is already
 * filled. Single encoders are run against Collect, which joins whatever they append, while whole
 * entries go through the console and JSON encoders. Tests that print times set TZ for the whole
 * process first.
 */
#include "log/defaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "log/base_logger_internal.h"
#include "log/caller_internal.h"

namespace lcc::log {
namespace {

using level::Level;

class DefaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Init(); }
};

// Collects what an encoder appends.
class Collect final : public logcore::PrimitiveEncoder {
 public:
  void AppendString(std::string_view v) override { got += v; }
  void AppendInt64(std::int64_t v) override { got += std::to_string(v); }
  void AppendFloat64(double v) override { got += std::to_string(v); }
  // Grows with each append and is not cleared, so each encoding under test gets a Collect of its
  // own.
  std::string got;
};

TEST_F(DefaultsTest, ColourTables) {
  const struct {
    Level level;
    std::string_view sequence;
  } want[] = {
      {Level::kFatal, "\x1b[0;31m"}, {Level::kError, "\x1b[0;33m"}, {Level::kWarn, "\x1b[1;33m"},
      {Level::kInfo, "\x1b[0;0m"},   {Level::kTrace, "\x1b[1;35m"}, {Level::kDebug, "\x1b[1;34m"},
      {Level::kVerbo, "\x1b[1;32m"},
  };
  // The size together with the seven lookups below rules out extra entries as well as missing
  // ones.
  EXPECT_EQ(levelToColor.size(), 7u);
  EXPECT_EQ(levelToCapitalColorString.size(), 7u);
  EXPECT_FALSE(levelToColor.contains(Level::kOff));
  EXPECT_FALSE(levelToCapitalColorString.contains(Level::kOff));
  for (const auto& w : want) {
    ASSERT_TRUE(levelToColor.contains(w.level)) << level::String(w.level);
    EXPECT_EQ(levelToColor.at(w.level).Sequence(), w.sequence);
    EXPECT_EQ(levelToCapitalColorString.at(w.level),
              std::string(w.sequence) + std::string(level::String(w.level)) + "\x1b[0;0m");
  }
  // Info's colour is the reset sequence itself, so the same bytes stand on both sides of the name.
  EXPECT_EQ(levelToCapitalColorString.at(Level::kInfo), "\x1b[0;0mINFO\x1b[0;0m");
  EXPECT_EQ(levelToCapitalColorString.at(Level::kFatal), "\x1b[0;31mFATAL\x1b[0;0m");
  // Empty text is not a special case: both sequences are still written.
  EXPECT_EQ(kRed.Wrap(""), "\x1b[0;31m\x1b[0;0m");
}

TEST_F(DefaultsTest, TerminalTimeInTheLocalZone) {
  // This count of milliseconds is 2024-03-14 09:26:53.589 UTC.
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1710408413589));
  setenv("TZ", "UTC", 1);
  // localtime_r need not reread TZ by itself, so each change of the variable is followed by tzset.
  tzset();
  Collect c;
  termTimeEncoder(t, c);
  EXPECT_EQ(c.got, "[03-14|09:26:53.589]");
  // POSIX counts TZ offsets westward, so CET-1 is one hour ahead of UTC.
  setenv("TZ", "CET-1", 1);
  tzset();
  Collect local;
  // Fourteen hours later it is 23:26 in UTC but 00:26 the next day in the local zone, so the date
  // has to come from local time too.
  termTimeEncoder(t + std::chrono::hours(14), local);
  EXPECT_EQ(local.got, "[03-15|00:26:53.589]");
  // TZ belongs to the process, so later tests would otherwise run in the CET zone.
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST_F(DefaultsTest, JSONLevelEncoderReadsTheNumberAsALevel) {
  const struct {
    int number;
    const char* want;
  } cases[] = {{-6, "info"}, {-9, "verbo"}, {-2, "off"}, {-1, "unkno"}, {0, "unkno"}, {5, "unkno"}};
  // The named levels run from -9 to -2; -1, 0 and 5 lie above them and get the fallback name.
  for (const auto& c : cases) {
    Collect got;
    jsonLevelEncoder(static_cast<logcore::Level>(c.number), got);
    EXPECT_EQ(got.got, c.want) << c.number;
  }
}

TEST_F(DefaultsTest, EncoderConfigurations) {
  const logcore::EncoderConfig& d = defaultEncoderConfig;
  EXPECT_EQ(d.messageKey, "msg");
  EXPECT_EQ(d.levelKey, "level");
  EXPECT_EQ(d.timeKey, "timestamp");
  EXPECT_EQ(d.nameKey, "logger");
  EXPECT_EQ(d.callerKey, "caller");
  EXPECT_EQ(d.functionKey, "");
  EXPECT_EQ(d.stacktraceKey, "stacktrace");
  EXPECT_EQ(d.lineEnding, "");
  EXPECT_EQ(d.encodeLevel, nullptr);
  EXPECT_EQ(d.encodeTime, nullptr);
  EXPECT_EQ(d.encodeDuration, logcore::StringDurationEncoder);
  EXPECT_EQ(d.encodeCaller, logcore::ShortCallerEncoder);
  EXPECT_EQ(d.consoleSeparator, "");

  // Only the level, time and duration encoders are replaced; keys and the caller encoder carry
  // over from the default configuration.
  const logcore::EncoderConfig& j = jsonEncoderConfig;
  EXPECT_EQ(j.encodeLevel, jsonLevelEncoder);
  EXPECT_EQ(j.encodeTime, logcore::ISO8601TimeEncoder);
  EXPECT_EQ(j.encodeDuration, logcore::NanosDurationEncoder);
  EXPECT_EQ(j.timeKey, d.timeKey);
  EXPECT_EQ(j.encodeCaller, d.encodeCaller);
}

TEST_F(DefaultsTest, StartupConfigIsProductionWithFourChanges) {
  const logging::Config c = StartupConfig();
  const logging::Config p = logging::NewProductionConfig();
  EXPECT_TRUE(c.disableStacktrace);
  EXPECT_EQ(c.encoding, "console");
  EXPECT_EQ(c.encoderConfig.encodeLevel, logcore::CapitalLevelEncoder);
  EXPECT_EQ(c.encoderConfig.encodeTime, logcore::ISO8601TimeEncoder);
  // Fields that StartupConfig leaves alone are compared with a fresh production configuration.
  EXPECT_EQ(c.level, p.level);
  EXPECT_EQ(c.sampling->initial, 100u);
  EXPECT_EQ(c.sampling->thereafter, 100u);
  EXPECT_EQ(c.outputPath, p.outputPath);
  EXPECT_EQ(c.errorOutputPath, p.errorOutputPath);
  // The key is the production one, not the "timestamp" of defaultEncoderConfig, which
  // StartupConfig does not use.
  EXPECT_EQ(c.encoderConfig.timeKey, "ts");
}

TEST_F(DefaultsTest, ExactLinesOfTheStartupAndJSONSettings) {
  setenv("TZ", "UTC", 1);
  tzset();
  logcore::Entry ent;
  ent.level = logcore::Level::kWarn;
  ent.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1710408413589));
  ent.message = "slow peer";
  ent.caller = {.defined = true, .file = "engine/chain/transitive.cpp", .line = 42};
  const logcore::Field fields[] = {logcore::String("peer", "p1"),
                                   logcore::Duration("rtt", std::chrono::milliseconds(1500))};
  std::string console, json;
  logcore::NewConsoleEncoder(StartupConfig().encoderConfig)->EncodeEntry(ent, fields, console);
  logcore::NewJSONEncoder(jsonEncoderConfig)->EncodeEntry(ent, fields, json);
  // The same 1500 ms field reads 1.5 here and 1500000000 in the JSON line, because StartupConfig
  // keeps the production duration encoder while jsonEncoderConfig sets nanoseconds. Both lines
  // shorten the caller's path to its last folder and file name.
  EXPECT_EQ(console,
            "2024-03-14T09:26:53.589Z\tWARN\tchain/transitive.cpp:42\tslow peer\t"
            R"({"peer":"p1","rtt":1.5})"
            "\n");
  // The logger's warn level (1) has no name as a level::Level.
  EXPECT_EQ(json, R"({"level":"unkno","timestamp":"2024-03-14T09:26:53.589Z",)"
                  R"("caller":"chain/transitive.cpp:42","msg":"slow peer","peer":"p1",)"
                  R"("rtt":1500000000})"
                  "\n");
}

TEST_F(DefaultsTest, TheTwoStartupLoggersAreSeparateAndAttributed) {
  ASSERT_NE(globalLogger, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_NE(globalLogger, root);
  for (const auto& l : {globalLogger, root}) {
    auto* base = dynamic_cast<baseLogger*>(l.get());
    ASSERT_NE(base, nullptr);
    // The outermost core must be the callerCore; were it placed further in, this cast would give
    // null.
    auto* top = dynamic_cast<callerCore*>(base->logger.Core().get());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->Wrapped()->Enabled(logcore::Level::kInfo));
    // These numbers are on the logger's own scale, where 0 is info. So -4 is below the threshold
    // here, although it is kError as a level::Level.
    EXPECT_EQ(l->GetLevel(), 0);
    EXPECT_TRUE(l->EnabledLevel(0));
    EXPECT_FALSE(l->EnabledLevel(-4));
  }
  auto core = [](const std::shared_ptr<Logger>& l) {
    return dynamic_cast<baseLogger&>(*l).logger.Core();
  };
  // Two distinct facades could still share one core, so the cores are compared as well.
  EXPECT_NE(core(globalLogger), core(root));
}

TEST_F(DefaultsTest, InitRunsOnce) {
  // Holding a copy keeps the first logger alive, so a newly built one could not reuse its address
  // and pass the comparison by chance.
  const auto before = globalLogger;
  Init();
  EXPECT_EQ(globalLogger, before);
}

}  // namespace
}  // namespace lcc::log
