/*
 * Pins down the production logging settings, then builds loggers from altered copies of them. A
 * refused build must leave the caller's logger as it was, while a successful one must apply the
 * configured level and the caller's options. Both outcomes are judged by comparing core pointers.
 */
#include "platform/logging/config.h"

#include <gtest/gtest.h>

namespace lcc::logging {
namespace {

TEST(ConfigTest, ProductionSettings) {
  const Config c = NewProductionConfig();
  EXPECT_EQ(c.level, logcore::Level::kInfo);
  EXPECT_FALSE(c.disableStacktrace);
  ASSERT_TRUE(c.sampling.has_value());
  EXPECT_EQ(c.sampling->initial, 100u);
  EXPECT_EQ(c.sampling->thereafter, 100u);
  EXPECT_EQ(c.encoding, "json");
  EXPECT_EQ(c.outputPath, "stderr");
  EXPECT_EQ(c.errorOutputPath, "stderr");
  const logcore::EncoderConfig& e = c.encoderConfig;
  EXPECT_EQ(e.timeKey, "ts");
  EXPECT_EQ(e.levelKey, "level");
  EXPECT_EQ(e.nameKey, "logger");
  EXPECT_EQ(e.callerKey, "caller");
  EXPECT_EQ(e.messageKey, "msg");
  EXPECT_EQ(e.stacktraceKey, "stacktrace");
  EXPECT_EQ(e.functionKey, "");
  EXPECT_EQ(e.lineEnding, "\n");
  EXPECT_EQ(e.encodeLevel, logcore::LowercaseLevelEncoder);
  EXPECT_EQ(e.encodeTime, logcore::EpochTimeEncoder);
  EXPECT_EQ(e.encodeDuration, logcore::SecondsDurationEncoder);
  EXPECT_EQ(e.encodeCaller, logcore::ShortCallerEncoder);
}

TEST(ConfigTest, BuildRejectsUnknownEncodingsAndPathsAndKeepsTheLogger) {
  const Logger before =
      New(logcore::NewCore(logcore::NewJSONEncoder({}), std::make_shared<logcore::BufferWriter>(),
                           logcore::Level::kInfo));
  const struct {
    // Each change spoils one field of a fresh production configuration, so the error can only come
    // from that field.
    void (*change)(Config&);
    const char* message;
  } cases[] = {
      {[](Config& c) { c.encoding = "xml"; },
       "unknown encoding \"xml\" (want \"json\" or \"console\")"},
      {[](Config& c) { c.outputPath = "/tmp/x.log"; },
       "unsupported output path \"/tmp/x.log\" (want \"stderr\")"},
      {[](Config& c) { c.errorOutputPath = ""; },
       "unsupported error output path \"\" (want \"stderr\")"},
  };
  for (const auto& c : cases) {
    Config cfg = NewProductionConfig();
    c.change(cfg);
    // The copy starts with the same core as before, so a different pointer after the failed build
    // would mean that the logger had been replaced.
    Logger l = before;
    const Error err = cfg.Build(l);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(l.Core(), before.Core());
  }
}

TEST(ConfigTest, BuildAppliesTheLevelAndTheCallersOptionsLast) {
  Config cfg = NewProductionConfig();
  cfg.level = logcore::Level::kWarn;
  cfg.encoding = "console";
  std::shared_ptr<logcore::Core> built;
  // This option records the core it is given and hands it back unchanged. If the configured
  // sampling wrapped the core after it, the logger's final core would differ from the recorded
  // one.
  const Option opts[] = {WrapCore([&](std::shared_ptr<logcore::Core> c) {
    built = c;
    return c;
  })};
  Logger l;
  ASSERT_FALSE(cfg.Build(l, opts));
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(l.Core(), built);
  // Info lies just below the configured warn level, so the two checks show the threshold from both
  // sides.
  EXPECT_FALSE(l.Core()->Enabled(logcore::Level::kInfo));
  EXPECT_TRUE(l.Core()->Enabled(logcore::Level::kWarn));
}

}  // namespace
}  // namespace lcc::logging
