#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "log/base_logger_internal.h"
#include "log/caller_internal.h"
#include "log/defaults.h"

// Calls from outside the logging packages. Every file under log/ is internal to attribution,
// so these live at the end of this file under a file name of their own (see the #line there).
namespace app {
extern const int kInfoLine, kThroughChildLine, kDeepLine;
void LogInfo(const lcc::log::Logger& l);
void LogThroughChild(const lcc::log::Logger& l);
void LogFromDeepInside(const lcc::log::Logger& l, int depth);
}  // namespace app

namespace lcc::log {

// Internal frames between the external caller and the facade: this file is under log/.
[[gnu::noinline]] void RecurseThenLog(const Logger& l, int depth) {
  if (depth == 0) {
    l.Info("deep");
  } else {
    RecurseThenLog(l, depth - 1);
  }
  asm volatile("" ::: "memory");  // no tail call: every level keeps its frame
}

namespace {

using logcore::Level;

// Full file path and line of the caller, and its function when there is one.
constexpr logcore::EncoderConfig kCfg{
    .messageKey = "msg",
    .callerKey = "caller",
    .functionKey = "func",
    .encodeCaller = [](const logcore::EntryCaller& c, logcore::PrimitiveEncoder& enc) {
      enc.AppendString(std::string(c.file) + ":" + std::to_string(c.line));
    }};

class CallerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Init(); }

  // A facade as the start-up loggers are made: caller annotation on, callerCore around the
  // sampling core around the writing core.
  std::shared_ptr<Logger> Make(bool attributed) {
    auto core =
        logcore::NewSampler(logcore::NewCore(logcore::NewJSONEncoder(kCfg), out, Level::kInfo),
                            std::chrono::seconds(1), 100, 100);
    std::vector<logging::Option> opts{logging::AddCaller()};
    if (attributed) {
      opts.push_back(logging::WrapCore([](std::shared_ptr<logcore::Core> c) {
        return std::shared_ptr<logcore::Core>(std::make_shared<callerCore>(std::move(c)));
      }));
    }
    return NewBaseLogger(logging::New(std::move(core), opts));
  }
  nlohmann::json Last() const { return nlohmann::json::parse(out->Lines().back()); }

  std::shared_ptr<logcore::BufferWriter> out = std::make_shared<logcore::BufferWriter>();
};

TEST_F(CallerTest, AnEntryNamesTheFirstCallerOutsideTheLoggingPackages) {
  const auto l = Make(true);
  app::LogInfo(*l);
  EXPECT_EQ(Last()["caller"], "example/app.cpp:" + std::to_string(app::kInfoLine));
  EXPECT_FALSE(Last().contains("func"));  // the attributed caller has no function name

  // Children of an attributed logger stay attributed.
  app::LogThroughChild(*l);
  EXPECT_EQ(Last()["caller"], "example/app.cpp:" + std::to_string(app::kThroughChildLine));
}

TEST_F(CallerTest, WithoutTheCallerCoreTheAnnotationIsTheFacadesOwnLine) {
  const auto l = Make(false);
  app::LogInfo(*l);
  EXPECT_TRUE(Last()["caller"].get<std::string>().starts_with("log/log.cpp:")) << Last();
  EXPECT_FALSE(Last()["func"].get<std::string>().empty());
}

TEST_F(CallerTest, WithoutAnExternalFrameTheAnnotationStays) {
  const auto l = Make(true);
  // This test is itself internal, and what calls it (the test runner without line
  // information, the C library outside the program) is passed over.
  l->Info("from inside");
  EXPECT_TRUE(Last()["caller"].get<std::string>().starts_with("log/log.cpp:")) << Last();
}

TEST_F(CallerTest, TheSearchLooksAtNoMoreThan64ReturnAddresses) {
  const auto l = Make(true);
  app::LogFromDeepInside(*l, 5);
  EXPECT_EQ(Last()["caller"], "example/app.cpp:" + std::to_string(app::kDeepLine));
  app::LogFromDeepInside(*l, 70);
  EXPECT_TRUE(Last()["caller"].get<std::string>().starts_with("log/log.cpp:")) << Last();
}

TEST_F(CallerTest, TheCallerCoreBypassesSampling) {
  const auto attributed = Make(true);
  for (int i = 0; i < 1000; ++i) attributed->Info("same");
  EXPECT_EQ(out->Lines().size(), 1000u);

  const auto sampled = Make(false);
  for (int i = 0; i < 1000; ++i) sampled->Info("same");
  EXPECT_EQ(out->Lines().size(), 1000u + 109u);
}

TEST_F(CallerTest, LevelsStillCount) {
  const auto l = Make(true);
  l->Debug("dropped");
  EXPECT_TRUE(out->Lines().empty());
  EXPECT_FALSE(l->EnabledLevel(-4));
}

TEST_F(CallerTest, AttributionFromManyThreadsAtOnce) {
  const auto l = Make(true);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) app::LogInfo(*l);
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = out->Lines();
  ASSERT_EQ(lines.size(), 200u);
  for (const std::string& line : lines) {
    ASSERT_EQ(nlohmann::json::parse(line)["caller"],
              "example/app.cpp:" + std::to_string(app::kInfoLine));
  }
}

TEST_F(CallerTest, InternalPackagesAreStoredAtStartUp) {
  const auto pkgs = getInternalPkgs();
  ASSERT_NE(pkgs, nullptr);
  ASSERT_EQ(pkgs->size(), 3u);
  EXPECT_EQ((*pkgs)[0].path, "log");
  EXPECT_EQ((*pkgs)[1].path, "platform/logging");
  EXPECT_EQ((*pkgs)[2].path, "platform/logging/logcore");
}

struct FrameCase {
  const char* function;
  const char* file;
  bool internal;  // isInternalFrame
  bool skipped;   // SkipFrame
};

TEST_F(CallerTest, WhichFramesAreInternalOrPassedOver) {
  const FrameCase cases[] = {
      // The logging packages, by file and by namespace.
      {"", "log/log.cpp", true, true},
      {"", "log/level/level.cpp", true, true},
      {"", "platform/logging/logger.cpp", true, true},
      {"", "platform/logging/logcore/core.cpp", true, true},
      {"lcc::log::baseLogger::Info()", "x/y.cpp", true, true},
      {"lcc::logging::Logger::Check()", "x/y.cpp", true, true},
      {"lcc::logcore::CheckedEntry::Write()", "x/y.cpp", true, true},
      {"lcc::logger::Thing()", "x/y.cpp", false, false},
      // The same folders seen from outside the project root, or in a module folder.
      {"", "/work/main/log/log.cpp", true, true},
      {"", "/src/platform/logging/logger.cpp", true, true},
      {"", "/mod/platform/logging@v1.2/logger.cpp", true, true},
      {"", "cache/logging@v1/x.cpp", true, true},
      {"", "logcore/core.cpp", true, true},
      {"", "build/fuzz/platform/logging/logcore/core.cpp", true, true},
      // "log@" anywhere, and a relative path starting with log/.
      {"", "/mod/example.com/mylog@v1.0/x.cpp", true, true},
      {"", "deps/catalog@v2/x.cpp", true, true},
      {"", "/mod/example.com/mylog@master/x.cpp", true, true},
      {"", "deps/catalog@2024-01-01/x.cpp", true, true},
      {"", "/mod/example.com/logger@v1/x.cpp", false, false},
      {"", "log/anything.cpp", true, true},
      // Not the logging machinery: a name that only contains "log", another package.
      {"", "engine/chain/blog/post.cpp", false, false},
      {"", "tools/changelog.cpp", false, false},
      {"", "platform/loggingx/a.cpp", false, false},
      {"", "example/app.cpp", false, false},
      {"app::LogInfo(lcc::log::Logger const&)", "example/app.cpp", false, false},
      // The runtime: by the literal rules, by its namespace, the C++ library's headers, code
      // without line information.
      {"", "/opt/toolchain/src/runtime/start.c", false, true},
      {"", "runtime/x.cpp", false, true},
      {"myruntime.main", "app/main.cpp", false, true},
      {"app::myruntime::Run()", "app/main.cpp", false, true},
      {"std::function<void ()>::operator()() const", "/usr/include/c++/12/bits/std_function.h",
       false, true},
      {"", "/usr/bin/../lib/gcc/x86_64-linux-gnu/12/../../../../include/c++/12/bits/invoke.h",
       false, true},
      {"", "", false, true},
      // The test runner: its folder, seen rooted or not.
      {"", "/opt/toolchain/src/testing/main.c", false, true},
      {"", "testing/runner.cpp", false, true},
      {"", "engine/chain/driver/lifecycle_tests.cpp", false, false},
  };
  for (const FrameCase& c : cases) {
    const stack::Frame f{.function = c.function, .file = c.file};
    EXPECT_EQ(isInternalFrame(f), c.internal) << c.function << " @ " << c.file;
    EXPECT_EQ(SkipFrame(f), c.skipped) << c.function << " @ " << c.file;
  }
  stack::Frame shared{.function = "", .file = "app/x.cpp"};
  shared.inProgram = false;
  EXPECT_TRUE(SkipFrame(shared));
}

}  // namespace
}  // namespace lcc::log

#line 1 "example/app.cpp"
namespace app {

const int kInfoLine = __LINE__ + 1;
void LogInfo(const lcc::log::Logger& l) { l.Info("hello", {"k", "v"}); }

const int kThroughChildLine = __LINE__ + 1;
void LogThroughChild(const lcc::log::Logger& l) { l.With({"c", 1})->Warn("child"); }

const int kDeepLine = __LINE__ + 2;
void LogFromDeepInside(const lcc::log::Logger& l, int depth) {
  lcc::log::RecurseThenLog(l, depth);
  asm volatile("" ::: "memory");
}

}  // namespace app
