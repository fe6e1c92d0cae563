/*
 * Drives engines from New through sequences of calls and checks the flag, the health reports and
 * the block requests, then how status codes print and that parameters start at zero. An Error
 * tests true when it holds a failure, so EXPECT_FALSE around an engine call requires success. The
 * tests share a background context but no engine.
 */
#include "engine/chain/transitive.h"

#include <gtest/gtest.h>

#include <utility>

#include "engine/chain/status.h"

namespace lcc::chain {
namespace {

const context::Context ctx = context::Background();

// The driver's life-cycle tests cover each call once; these are the sequences they leave out.
TEST(Transitive, StartTwiceStopAndResetKeepOrClearTheFlag) {
  auto engine = New();
  EXPECT_FALSE(engine->IsBootstrapped());

  EXPECT_FALSE(engine->Stop(ctx));
  EXPECT_FALSE(engine->IsBootstrapped()) << "Stop on a new engine starts nothing";

  EXPECT_FALSE(engine->Start(ctx, 0));
  EXPECT_FALSE(engine->Start(ctx, 7));
  EXPECT_TRUE(engine->IsBootstrapped()) << "after Start twice";

  EXPECT_FALSE(engine->Stop(ctx));
  EXPECT_TRUE(engine->IsBootstrapped()) << "Stop keeps the flag";
  EXPECT_FALSE(engine->Start(ctx, 0));
  EXPECT_TRUE(engine->IsBootstrapped());

  engine->bootstrapped = false;  // as the benchmark engine's reset does
  EXPECT_FALSE(engine->IsBootstrapped());
}

TEST(Transitive, HealthReportIsANewMapHoldingBooleanTrue) {
  auto engine = New();
  // The first pass asks a new engine, the second the same engine after Start: the report must not
  // depend on the flag.
  for (bool started : {false, true}) {
    if (started) {
      ASSERT_FALSE(engine->Start(ctx, 0));
    }
    auto [report, err] = engine->HealthCheck(ctx);
    ASSERT_FALSE(err);
    // The pointer form of any_cast gives null for another type instead of throwing, so the check
    // below can print the type found.
    auto* health = std::any_cast<HealthMap>(&report);
    ASSERT_NE(health, nullptr) << "report kind " << report.type().name();
    ASSERT_EQ(health->size(), 1u);
    const std::any& healthy = health->at("healthy");
    ASSERT_EQ(healthy.type(), typeid(bool)) << "a text or number would not do";
    EXPECT_TRUE(std::any_cast<bool>(healthy));

    // Each call builds its own map: changing one report leaves the next untouched.
    health->clear();
    auto [again, err2] = engine->HealthCheck(ctx);
    ASSERT_FALSE(err2);
    // This would be 0 if clear had emptied the shared map instead of pointing the first report at
    // the empty one.
    EXPECT_EQ(std::any_cast<HealthMap>(&again)->size(), 1u);
  }
}

TEST(Transitive, GetBlockAcceptsAnyIdentifiers) {
  auto engine = New();
  const ids::ID cases[] = {ids::Empty, ids::ID{{0xff}}, ids::GenerateTestID()};
  for (const ids::ID& id : cases) {
    EXPECT_FALSE(engine->GetBlock(ctx, ids::NodeID{}, id, 0));
    EXPECT_FALSE(engine->GetBlock(ctx, ids::GenerateTestNodeID(), id, 99));
  }
}

TEST(StatusCode, FailedRequirementsPrintTheNameBesideTheNumber) {
  // The last case, 9, names no enumerator but fits the 8-bit underlying type, so the cast is well
  // defined and reaches the default branch.
  const std::pair<StatusCode, const char*> cases[] = {
      {StatusUnknown, "Unknown (0)"},
      {StatusProcessing, "Processing (1)"},
      {StatusAccepted, "Accepted (2)"},
      {StatusRejected, "Rejected (3)"},
      {static_cast<StatusCode>(9), "Invalid (9)"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(::testing::PrintToString(code), text);
}

TEST(Parameters, ZeroUntilSet) {
  const Parameters p;
  EXPECT_EQ(p.K, 0);
  EXPECT_EQ(p.MaxItemProcessingTime.count(), 0);
}

}  // namespace
}  // namespace lcc::chain
