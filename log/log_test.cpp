/*
 * Drives the logger facade over a real JSON core and compares what comes out. Calls that return
 * write to an in-memory buffer, which FacadeTest reads back line by line. Calls that end the
 * process run in a child process under FacadeDeathTest, which writes to standard error. Across
 * both, the core's minimum level decides what is written, while the level cell is only stored and
 * reported.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>

#include "log/base_logger_internal.h"
#include "platform/logging/logcore/core.h"

namespace lcc::log {
namespace {

using logcore::Level;

// With just these two keys set, the lines hold no time or caller, so tests can compare them whole.
constexpr logcore::EncoderConfig kCfg{.messageKey = "msg", .levelKey = "level"};

// GoogleTest builds a new fixture for each test, so every test starts with an empty buffer.
class FacadeTest : public ::testing::Test {
 protected:
  // A facade whose entries, from min on, land in out as JSON lines.
  std::shared_ptr<Logger> Make(Level min) {
    return NewBaseLogger(logging::New(logcore::NewCore(logcore::NewJSONEncoder(kCfg), out, min)));
  }
  // Parsing keeps one value per key and drops the field order, so tests that depend on either
  // compare the raw lines instead.
  std::vector<nlohmann::json> Entries() const {
    std::vector<nlohmann::json> got;
    for (const std::string& line : out->Lines()) got.push_back(nlohmann::json::parse(line));
    return got;
  }

  std::shared_ptr<logcore::BufferWriter> out = std::make_shared<logcore::BufferWriter>();
};

TEST_F(FacadeTest, NewBaseLoggerStartsAtInfoWithoutHandler) {
  const auto l = Make(Level::kInfo);
  EXPECT_EQ(l->GetLevel(), 0);
  EXPECT_EQ(l->Handler(), nullptr);
  // The cast reaches the concrete type's two members, which must share one core so that both write
  // to the same output. A null result stops the test before it is dereferenced.
  auto* base = dynamic_cast<baseLogger*>(l.get());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->sugar.Desugar().Core(), base->logger.Core());
}

TEST_F(FacadeTest, EmptyWithIsTheSameLoggerAndEverythingElseAChild) {
  const auto l = Make(Level::kInfo);
  EXPECT_EQ(l->With({}), l);
  EXPECT_EQ(l->New({}), l);
  // The list is not empty, so a child is made, although the lone value is dropped and adds no
  // field.
  const auto one = l->With({"lonely"});
  EXPECT_NE(one, l);
  EXPECT_NE(l->WithFields({}), l);
  EXPECT_NE(l->WithOptions({}), l);
  one->Info("m");
  EXPECT_EQ(out->Lines(), std::vector<std::string>{R"({"level":"info","msg":"m"})"});
}

TEST_F(FacadeTest, KeyValueListsBecomeFields) {
  const auto l = Make(Level::kInfo);
  l->Info("odd", {"a", 1, "b"});
  // Keys take their text form: 7 becomes "7", 1.5 becomes "1.5" and the error becomes its message
  // "e".
  l->Info("keys", {7, "seven", 1.5, true, errors::New("e"), "x"});
  // Fields bound to the child come before those of the call: k and n, then x.
  l->With({"k", "v", "n", 2u})->Warn("child", {"x", -1});
  l->WithFields({logcore::Bool("typed", false)})->Error("fields");
  EXPECT_EQ(out->Lines(), (std::vector<std::string>{
                              R"({"level":"info","msg":"odd","a":1})",
                              R"({"level":"info","msg":"keys","7":"seven","1.5":true,"e":"x"})",
                              R"({"level":"warn","msg":"child","k":"v","n":2,"x":-1})",
                              R"({"level":"error","msg":"fields","typed":false})"}));
  // The parent is unchanged.
  l->Info("parent");
  EXPECT_EQ(out->Lines().back(), R"({"level":"info","msg":"parent"})");
}

TEST_F(FacadeTest, WriteDropsOneLineFeedAndReportsTheFullLength) {
  const auto l = Make(Level::kInfo);
  // At most one line feed goes: "two\n\n" is logged as "two\n" but reported as 5 bytes. Empty
  // input still writes an entry with an empty message.
  const struct {
    std::string_view in;
    std::string_view msg;
  } cases[] = {{"two\n\n", "two\n"}, {"one\n", "one"}, {"none", "none"}, {"", ""}, {"\n", ""}};
  for (const auto& c : cases) {
    const auto [n, err] = l->Write(c.in);
    EXPECT_EQ(n, c.in.size());
    EXPECT_FALSE(err);
    // Entries returns a temporary vector, so the element has to be copied; a reference to it would
    // dangle.
    const auto last = Entries().back();
    EXPECT_EQ(last["msg"], c.msg);
    EXPECT_EQ(last["level"], "info");
  }
}

// A severity moves up to the next anchor of -4, 0, 4, 8 and 12: -3 gives 0, 1 gives 4 and 5 gives
// 8. Anything below -4 gives -4 and anything above 8 gives 12.
TEST_F(FacadeTest, SeveritiesMapByRangesAndComeBackAsAnchors) {
  const auto l = Make(Level::kInfo);
  const struct {
    Severity set, get;
  } cases[] = {{-100, -4}, {-5, -4},  {-4, -4},        {-3, 0},        {0, 0},
               {1, 4},     {2, 4},    {4, 4},          {5, 8},         {8, 8},
               {9, 12},    {100, 12}, {INT32_MIN, -4}, {INT32_MAX, 12}};
  for (const auto& c : cases) {
    l->SetLevel(c.set);
    EXPECT_EQ(l->GetLevel(), c.get) << c.set;
  }
  // Core levels above error share the anchor 12, and a value that is no known level reads as info.
  EXPECT_EQ(fromCoreLevel(Level::kCritical), 12);
  EXPECT_EQ(fromCoreLevel(Level::kAlert), 12);
  EXPECT_EQ(fromCoreLevel(static_cast<Level>(42)), 0);
}

TEST_F(FacadeTest, TheLevelCellIsSharedByTheFamilyAndDoesNotChangeTheCore) {
  const auto parent = Make(Level::kInfo);
  const auto child = parent->With({"k", "v"});
  const auto grandchild = child->WithFields({});
  // The change is made at the bottom of the family and read above it, then made at the top and
  // read below.
  grandchild->SetLevel(8);
  EXPECT_EQ(parent->GetLevel(), 8);
  EXPECT_EQ(child->GetLevel(), 8);
  parent->SetLevel(-4);
  EXPECT_EQ(grandchild->GetLevel(), -4);
  // What is written is still the core's decision.
  EXPECT_FALSE(parent->EnabledLevel(-4));
  EXPECT_FALSE(parent->Enabled(context::Background(), -4));
  EXPECT_TRUE(parent->EnabledLevel(0));
  parent->Debug("not written");
  EXPECT_TRUE(out->Lines().empty());
}

TEST_F(FacadeTest, TraceAndVerboWriteAtDebug) {
  // The core must admit debug, or all three entries would be dropped.
  const auto l = Make(Level::kDebug);
  l->Trace("t", {"a", 1});
  l->Verbo("v", {logcore::Int64("a", 1)});
  l->Debug("d");
  // The verbo line has the key "level" twice, the entry's own and the added field after a, which
  // is why raw text is compared.
  EXPECT_EQ(out->Lines(),
            (std::vector<std::string>{R"({"level":"debug","msg":"t","a":1})",
                                      R"({"level":"debug","msg":"v","a":1,"level":"verbo"})",
                                      R"({"level":"debug","msg":"d"})"}));
}

TEST_F(FacadeTest, LogAndWriteLogUseTheMappedLevel) {
  const auto l = Make(Level::kInfo);
  // -4 maps to debug, below the core's info, so no line appears. -1 maps to info, 3 to warn and 6
  // to error.
  l->Log(-4, "debug, dropped", {"a", 1});
  l->Log(-1, "info", {"a", 1});
  l->WriteLog(3, "warn", {"b"});
  l->WriteLog(6, "error");
  EXPECT_EQ(out->Lines(), (std::vector<std::string>{R"({"level":"info","msg":"info","a":1})",
                                                    R"({"level":"warn","msg":"warn"})",
                                                    R"({"level":"error","msg":"error"})"}));
}

TEST_F(FacadeTest, RecoverAndExitLogsAFailureRunsExitOnceAndReturns) {
  const auto l = Make(Level::kInfo);
  int exits = 0;
  l->RecoverAndExit([] { throw std::runtime_error("boom"); }, [&] { ++exits; });
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(out->Lines(), std::vector<std::string>{
                              R"({"level":"error","msg":"panic recovered","panic":"boom"})"});

  // An action that returns normally causes neither an entry nor a call of exit, so both counts
  // stay at one.
  l->RecoverAndExit([] {}, [&] { ++exits; });
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(out->Lines().size(), 1u);

  // Whatever is thrown is described.
  l->RecoverAndExit([] { throw 42; }, [&] { ++exits; });
  // A thrown string keeps its text although it is no std::exception; the int above has no text to
  // report and gets a fixed description.
  l->RecoverAndExit([] { throw std::string("text"); }, [&] { ++exits; });
  EXPECT_EQ(exits, 3);
  EXPECT_EQ(Entries()[1]["panic"], "unknown exception");
  EXPECT_EQ(Entries()[2]["panic"], "text");
}

TEST_F(FacadeTest, RecoveringOperationsWriteNothingOnSuccess) {
  // At debug level, any stray entry from these calls would reach the buffer.
  const auto l = Make(Level::kDebug);
  bool ran = false;
  l->RecoverAndPanic([&] { ran = true; });
  l->StopOnPanic();  // no exception being handled
  EXPECT_TRUE(ran);
  EXPECT_TRUE(out->Lines().empty());
}

TEST_F(FacadeTest, StopFlushes) {
  const auto l = Make(Level::kInfo);
  l->Stop();
  l->With({"a", 1})->Stop();
  // Parent and child flush the same writer, hence two syncs. Stop only flushes, so the logger
  // still writes afterwards.
  EXPECT_EQ(out->Syncs(), 2);
  l->Info("after stop");
  EXPECT_EQ(out->Lines().size(), 1u);
}

TEST_F(FacadeTest, AFamilyIsSafeToShareAcrossThreads) {
  const auto l = Make(Level::kInfo);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The logger is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const auto child = l->With({"t", t});
      for (int i = 0; i < 100; ++i) {
        // All threads store to the one shared cell, up to severity 99, yet no info entry is lost
        // because the core does not consult it: 4 threads times 100 entries make 400.
        child->SetLevel(i);
        (void)child->GetLevel();
        child->Info("m", {"i", i});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(out->Lines().size(), 400u);
}

// Death tests: the facade over a logger on standard error, where the child's output is read.
class FacadeDeathTest : public ::testing::Test {
 protected:
  // This style starts the test program afresh for the child instead of continuing from a bare
  // fork, which is unreliable once threads exist.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // EXPECT_EXIT matches its pattern against the child's standard error; a buffer filled in the
  // child would be invisible to the parent.
  const std::shared_ptr<Logger> l = NewBaseLogger(logging::New(
      logcore::NewCore(logcore::NewJSONEncoder(kCfg), logcore::Stderr(), Level::kInfo)));
};

TEST_F(FacadeDeathTest, FatalLevelsWriteAndEndTheProcess) {
  EXPECT_EXIT(l->Crit("crit", {"k", 1}), ::testing::ExitedWithCode(1),
              R"(\{"level":"fatal","msg":"crit","k":1\})");
  EXPECT_EXIT(l->Fatal("fatal", {logcore::Int64("k", 2)}), ::testing::ExitedWithCode(1),
              R"("msg":"fatal","k":2)");
  // Any severity above 8 maps to fatal, so Log and WriteLog end the process just as Crit and Fatal
  // do.
  EXPECT_EXIT(l->Log(9, "log"), ::testing::ExitedWithCode(1), R"("level":"fatal","msg":"log")");
  EXPECT_EXIT(l->WriteLog(100, "writelog"), ::testing::ExitedWithCode(1), R"("msg":"writelog")");
}

TEST_F(FacadeDeathTest, PanicsAreLoggedAtFatal) {
  EXPECT_EXIT(l->RecoverAndPanic([] { throw std::logic_error("broken"); }),
              ::testing::ExitedWithCode(1),
              R"(\{"level":"fatal","msg":"panic recovered","panic":"broken"\})");
  EXPECT_EXIT(
      {
        try {
          throw std::runtime_error("caught");
        } catch (...) {
          // The call has to be inside the handler, where the exception is still current. The fatal
          // entry ends the process before the rethrow is reached.
          l->StopOnPanic();
        }
      },
      ::testing::ExitedWithCode(1), R"("panic":"caught")");
}

}  // namespace
}  // namespace lcc::log
