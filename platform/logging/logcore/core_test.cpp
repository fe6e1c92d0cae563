/*
 * Exercises the cores the way a logger uses them: build an entry, let Check fill a record, then
 * write the record and compare what reached an in-memory sink. Entry times are passed in by the
 * tests, so sampling ticks are moved by arithmetic instead of waiting. The death tests run the
 * same path in a child process, since a fatal record ends the process it is written in.
 */
#include "platform/logging/logcore/core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lcc::logcore {
namespace {

using namespace std::chrono_literals;

// Without a time key the lines do not depend on the clock and can be compared as exact text.
constexpr EncoderConfig kBare{.messageKey = "msg", .levelKey = "level"};

class FailingWriter final : public WriteSyncer {
 public:
  Error Write(std::string_view) override { return errors::New("disk full"); }
  Error Sync() override { return {}; }
};

// The entry holds a view of msg, so the text must outlive it; the tests pass literals.
Entry MakeEntry(Level l, std::string_view msg, TimePoint t) {
  Entry e;
  e.level = l;
  e.message = msg;
  e.time = t;
  return e;
}

// Offers ent to core as a logger does and writes it if admitted.
void Offer(Core& core, const Entry& ent) {
  // A refused entry leaves the record absent, and writing an absent record does nothing, so no
  // check is needed in between.
  CheckedEntry ce;
  core.Check(ent, ce);
  ce.Write({});
}

TEST(IOCoreTest, WritesAtItsLevelAndAboveAndFlushesFailureLevels) {
  auto out = std::make_shared<BufferWriter>();
  auto core = NewCore(NewJSONEncoder(kBare), out, Level::kWarn);
  EXPECT_FALSE(core->Enabled(Level::kInfo));
  EXPECT_TRUE(core->Enabled(Level::kWarn));
  const TimePoint now = std::chrono::system_clock::now();
  // Runs from below the minimum to above the error level: debug and info are refused, warn and
  // error are written, and critical is written and flushed.
  for (Level l : {Level::kDebug, Level::kInfo, Level::kWarn, Level::kError, Level::kCritical}) {
    Offer(*core, MakeEntry(l, "m", now));
  }
  EXPECT_EQ(out->Text(),
            "{\"level\":\"warn\",\"msg\":\"m\"}\n{\"level\":\"error\",\"msg\":\"m\"}\n"
            "{\"level\":\"critical\",\"msg\":\"m\"}\n");
  EXPECT_EQ(out->Syncs(), 1);  // only the entry above error
}

TEST(IOCoreTest, WithAddsFieldsToTheChildOnly) {
  auto out = std::make_shared<BufferWriter>();
  auto core = NewCore(NewJSONEncoder(kBare), out, Level::kInfo);
  // With encodes the fields at once, so the temporary list need not outlive this statement.
  auto child = core->With({Int64("n", 1)});
  const TimePoint now = std::chrono::system_clock::now();
  Offer(*child, MakeEntry(Level::kInfo, "child", now));
  Offer(*core, MakeEntry(Level::kInfo, "parent", now));
  EXPECT_EQ(out->Lines(), (std::vector<std::string>{R"({"level":"info","msg":"child","n":1})",
                                                    R"({"level":"info","msg":"parent"})"}));
}

TEST(CheckedEntryTest, WriteFailuresGoToTheErrorOutput) {
  auto errOut = std::make_shared<BufferWriter>();
  auto core = NewCore(NewJSONEncoder(kBare), std::make_shared<FailingWriter>(), Level::kInfo);
  CheckedEntry ce;
  EXPECT_FALSE(ce);
  core->Check(MakeEntry(Level::kInfo, "m", {}), ce);
  ASSERT_TRUE(ce);
  // The record borrows this pointer, which errOut keeps alive, and it must be set before Write
  // reports the failure.
  ce.SetErrorOutput(errOut.get());
  ce.Write({});
  EXPECT_EQ(errOut->Text(), "write error: disk full\n");
}

TEST(CheckedEntryDeathTest, EndsTheProcessAfterWritingEvenWithoutCores) {
  // This style runs the test binary afresh for the child instead of continuing from a bare fork,
  // which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto core = NewCore(NewJSONEncoder(kBare), Stderr(), Level::kInfo);
        CheckedEntry ce;
        core->Check(MakeEntry(Level::kFatal, "last words", {}), ce);
        ce.EndProcessAfterWrite(ce.entry());
        ce.Write({});
      },
      ::testing::ExitedWithCode(1), "last words");
  // No core admitted this entry; EndProcessAfterWrite alone makes the record present, so Write
  // still exits with status 1.
  EXPECT_EXIT(
      {
        CheckedEntry ce;
        ce.EndProcessAfterWrite(MakeEntry(Level::kFatal, "unwritten", {}));
        ce.Write({});
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(SamplerTest, FirstHundredThenEveryHundredthPerLevelAndMessage) {
  auto out = std::make_shared<BufferWriter>();
  auto core = NewSampler(NewCore(NewJSONEncoder(kBare), out, Level::kDebug), 1s, 100, 100);
  const TimePoint t0 = std::chrono::system_clock::now();
  for (int i = 0; i < 1000; ++i) {
    // The offsets run from 0 to 499ms twice. The step back at i = 500 does not matter, because a
    // tick ends only when an entry reaches t0 + 1s.
    Offer(*core, MakeEntry(Level::kInfo, "same", t0 + 1ms * (i % 500)));
  }
  EXPECT_EQ(out->Lines().size(), 109u);  // 1..100, then 200, 300, ..., 1000

  // Another message and another level have counters of their own.
  for (int i = 0; i < 100; ++i) Offer(*core, MakeEntry(Level::kInfo, "other", t0));
  for (int i = 0; i < 100; ++i) Offer(*core, MakeEntry(Level::kWarn, "same", t0));
  // Both new counters stay within their first hundred, so 109 + 100 + 100 lines are there.
  EXPECT_EQ(out->Lines().size(), 309u);

  // A new tick starts counting afresh.
  Offer(*core, MakeEntry(Level::kInfo, "same", t0 + 1001ms));
  // The first entry set the end of the tick to t0 + 1s; 1001ms is past it, so this entry is number
  // 1 again and is admitted.
  EXPECT_EQ(out->Lines().size(), 310u);
}

TEST(SamplerTest, ChildrenShareCountersAndZeroThereafterDropsTheRest) {
  auto out = std::make_shared<BufferWriter>();
  auto core = NewSampler(NewCore(NewJSONEncoder(kBare), out, Level::kInfo), 1s, 2, 0);
  auto child = core->With({Int64("n", 1)});
  const TimePoint t0 = std::chrono::system_clock::now();
  Offer(*core, MakeEntry(Level::kInfo, "m", t0));
  Offer(*child, MakeEntry(Level::kInfo, "m", t0));
  // Number 3 on the shared counter: the parent took 1 and the child 2, and with thereafter 0
  // nothing after the second passes.
  Offer(*child, MakeEntry(Level::kInfo, "m", t0));
  Offer(*core, MakeEntry(Level::kDebug, "m", t0));  // below the level: neither counted nor written
  EXPECT_EQ(out->Lines(), (std::vector<std::string>{R"({"level":"info","msg":"m"})",
                                                    R"({"level":"info","msg":"m","n":1})"}));
}

TEST(SamplerTest, ConcurrentEntriesAreCountedOnce) {
  auto out = std::make_shared<BufferWriter>();
  // The writing core leaves serialising to its sink, hence Lock. The shared entry time keeps the
  // 800 offers in one tick.
  auto core = NewSampler(NewCore(NewJSONEncoder(kBare), Lock(out), Level::kInfo), 1h, 100, 0);
  const TimePoint t0 = std::chrono::system_clock::now();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) Offer(*core, MakeEntry(Level::kInfo, "m", t0));
    });
  }
  // Joined before the lines are read, and before the locals the threads hold by reference go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(out->Lines().size(), 100u);
}

TEST(NopCoreTest, AcceptsNothing) {
  auto core = NewNopCore();
  CheckedEntry ce;
  // The core made by With is gone after this statement, so ce must not have recorded it.
  core->With({Int64("n", 1)})->Check(MakeEntry(Level::kFatal, "m", {}), ce);
  EXPECT_FALSE(ce);
  EXPECT_FALSE(core->Enabled(Level::kFatal));
}

}  // namespace
}  // namespace lcc::logcore
