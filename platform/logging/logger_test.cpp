/*
 * Drives loggers end to end: entries go as JSON lines into an in-memory buffer and are parsed back
 * or compared as text. The fixture owns the buffer and hands it to each logger it makes, so
 * entries of several loggers in one test appear in call order. The death test builds its logger
 * from the production config instead, because there the output of a child process is checked.
 */
#include "platform/logging/logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/logging/config.h"

namespace lcc::logging {
namespace {

using logcore::Level;

constexpr logcore::EncoderConfig kCfg{
    .messageKey = "msg",
    .levelKey = "level",
    .nameKey = "logger",
    .callerKey = "caller",
    .functionKey = "func",
    .stacktraceKey = "stack",
    .encodeCaller = [](const logcore::EntryCaller& c, logcore::PrimitiveEncoder& enc) {
      // The path is written in full, because the tests compare it with __FILE__, a colon and the
      // line number.
      enc.AppendString(std::string(c.file) + ":" + std::to_string(c.line));
    }};

class LoggerTest : public ::testing::Test {
 protected:
  Logger Make(Level min, absl::Span<const Option> opts = {}) {
    return New(logcore::NewCore(logcore::NewJSONEncoder(kCfg), out, min), opts);
  }
  // Parses everything written so far on each call; a line that is not valid JSON throws and so
  // fails the test.
  std::vector<nlohmann::json> Entries() const {
    std::vector<nlohmann::json> out_;
    for (const std::string& line : out->Lines()) out_.push_back(nlohmann::json::parse(line));
    return out_;
  }

  std::shared_ptr<logcore::BufferWriter> out = std::make_shared<logcore::BufferWriter>();
};

TEST_F(LoggerTest, LevelsBelowTheCoreAreNotWritten) {
  const Logger l = Make(Level::kWarn);
  l.Debug("d");
  l.Info("i");
  l.Warn("w");
  l.Error("e");
  const auto got = Entries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["level"], "warn");
  EXPECT_EQ(got[1]["level"], "error");
  // The minimum level is inclusive: info is refused, warn itself passes.
  EXPECT_FALSE(l.Check(Level::kInfo, "i"));
  EXPECT_TRUE(l.Check(Level::kWarn, "w"));
}

TEST_F(LoggerTest, CallerAnnotationNamesTheCallSite) {
  const Option opts[] = {AddCaller()};
  const Logger l = Make(Level::kInfo, opts);
  // Must stay directly above the logging call, as the expected line number is this one plus 1.
  const int line = __LINE__ + 1;
  l.Info("here");
  Make(Level::kInfo).Info("no caller");
  const auto got = Entries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["caller"], std::string(__FILE__) + ":" + std::to_string(line));
  EXPECT_EQ(got[0]["func"], "TestBody");
  EXPECT_FALSE(got[1].contains("caller"));
}

TEST_F(LoggerTest, ChildrenAddFieldsNamesAndOptionsWithoutChangingTheParent) {
  const Logger parent = Make(Level::kInfo);
  const Option opts[] = {AddCaller()};
  const Logger child = parent.With({logcore::String("a", "b")}).Named("net").Named("peer");
  const Logger optioned = parent.WithOptions(opts);
  child.Info("c", {logcore::Bool("x", true)});
  const int line = __LINE__ + 1;
  optioned.Info("o");
  // The parent logs last, so a field, name or option leaking from either child would show in its
  // line.
  parent.Info("p");
  const std::string caller = std::string(__FILE__) + ":" + std::to_string(line);
  // Comparing raw text also pins the key order, with the fields of With ahead of those of the
  // call.
  EXPECT_EQ(out->Lines(),
            (std::vector<std::string>{
                R"({"level":"info","logger":"net.peer","msg":"c","a":"b","x":true})",
                R"({"level":"info","caller":")" + caller + R"(","func":"TestBody","msg":"o"})",
                R"({"level":"info","msg":"p"})"}));
}

TEST_F(LoggerTest, WrapCoreAndStackTraces) {
  int wrapped = 0;
  const Option opts[] = {WrapCore([&](std::shared_ptr<logcore::Core> c) {
                           ++wrapped;
                           return c;
                         }),
                         AddStacktrace(Level::kError)};
  const Logger l = Make(Level::kInfo, opts);
  EXPECT_EQ(wrapped, 1);
  l.Warn("w");
  l.Error("e");
  const auto got = Entries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].contains("stack"));
  const std::string stack = got[1]["stack"];
  // The stack starts at this test, not inside the logger.
  const std::string top = stack.substr(0, stack.find('\n', stack.find('\n') + 1));
  // top is the trace up to its second newline, so both the function and its file must stand in the
  // first two lines.
  EXPECT_NE(top.find("TestBody"), std::string::npos) << stack;
  EXPECT_NE(top.find("platform/logging/logger_test.cpp:"), std::string::npos) << stack;
  EXPECT_EQ(stack.find("lcc::logging::Logger::"), std::string::npos) << stack;
}

TEST_F(LoggerTest, DefaultLoggerWritesNothing) {
  const Logger l;
  EXPECT_FALSE(l.Core()->Enabled(Level::kFatal));
  l.Error("nowhere");
  EXPECT_FALSE(l.Sync());
}

TEST(LoggerDeathTest, FatalWritesFlushesAndEndsTheProcess) {
  // This style runs the test binary anew for the child instead of only forking, so the child does
  // not depend on threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Config cfg = NewProductionConfig();
  cfg.sampling.reset();
  Logger l;
  ASSERT_FALSE(cfg.Build(l));
  // The pattern is matched against the child's stderr, so the entry must have got there before the
  // exit with code 1.
  EXPECT_EXIT(l.Fatal("the end", {logcore::Int64("code", 7)}), ::testing::ExitedWithCode(1),
              R"("msg":"the end","code":7)");
  // Even a core that takes nothing ends the process.
  EXPECT_EXIT(Logger().Fatal("unwritten"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace lcc::logging
