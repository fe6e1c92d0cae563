// The engine's life cycle, one operation at a time. Failed checks are non-fatal: each test
// goes on to its end and is failed there.
#include <gtest/gtest.h>

#include "engine/chain/driver/chain_tests.h"
#include "engine/chain/transitive.h"

namespace lcc::chain {

void TestNew() {
  const auto engine = New();
  if (!engine) ADD_FAILURE() << "New should return an engine";
}

void TestStart() {
  const auto engine = New();
  // Error converts to true only when it holds a failure, so the body is the failure path; the
  // tests below use the same form.
  if (const Error err = engine->Start(context::Background(), 0)) {
    ADD_FAILURE() << "Start should succeed: " << err;
  }
  if (!engine->IsBootstrapped()) ADD_FAILURE() << "Engine should be bootstrapped after Start";
}

void TestStop() {
  // Start is not called first: Stop must also succeed on an engine that never ran.
  const auto engine = New();
  if (const Error err = engine->Stop(context::Background())) {
    ADD_FAILURE() << "Stop should succeed: " << err;
  }
}

void TestHealthCheck() {
  const auto engine = New();
  const auto [report, err] = engine->HealthCheck(context::Background());
  if (err) ADD_FAILURE() << "HealthCheck should succeed: " << err;
  // The pointer form of any_cast returns null on a type mismatch instead of throwing, so a report
  // of another type becomes a failed check.
  const auto* health = std::any_cast<HealthMap>(&report);
  if (!health) {
    ADD_FAILURE() << "Health report should map text keys to values";
    // Leaves early because the lookup below dereferences health.
    return;
  }
  const auto it = health->find("healthy");
  // The order matters: end() must be ruled out before it->second is read, and the type before
  // any_cast<bool>, which throws on any other type. A missing key, a value that is not a bool and
  // false all count as unhealthy.
  const bool healthy =
      it != health->end() && it->second.type() == typeid(bool) && std::any_cast<bool>(it->second);
  if (!healthy) ADD_FAILURE() << "Engine should report healthy";
}

void TestGetBlock() {
  const auto engine = New();
  const ids::NodeID node{{0x01}};
  const ids::ID unknown{{0xff, 0x02}};
  // Only the absence of an error is required, on an engine that was not started.
  if (const Error err = engine->GetBlock(context::Background(), node, unknown, 0)) {
    ADD_FAILURE() << "GetBlock should succeed for an unknown block: " << err;
  }
}

void TestChainWorkflow() {
  const auto ctx = context::Background();
  const auto engine = New();
  if (const Error err = engine->Start(ctx, 1)) ADD_FAILURE() << "Start should succeed: " << err;
  if (!engine->IsBootstrapped()) ADD_FAILURE() << "Should be bootstrapped";
  const auto [report, err] = engine->HealthCheck(ctx);
  if (err) ADD_FAILURE() << "HealthCheck should succeed: " << err;
  if (!report.has_value()) ADD_FAILURE() << "Health report should not be empty";
  if (const Error e = engine->GetBlock(ctx, ids::NodeID{}, ids::Empty, 2)) {
    ADD_FAILURE() << "GetBlock should succeed: " << e;
  }
  if (const Error e = engine->Stop(ctx)) ADD_FAILURE() << "Stop should succeed: " << e;
  // Stop must leave the bootstrapped state that Start set.
  if (!engine->IsBootstrapped()) ADD_FAILURE() << "Should stay bootstrapped after Stop";
}

}  // namespace lcc::chain
