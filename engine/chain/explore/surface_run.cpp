// The engine surface driven through its life cycle beside a naive one, a single flag.

#include <any>
#include <memory>

#include "engine/chain/explore/check.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/explore/runs.h"
#include "engine/chain/transitive.h"

namespace lcc::chain::explore {

namespace {

// flag_ is the whole second model. Do applies a step to the flag and to the engine, then compares
// the two, so a difference shows at the step that caused it.
class SurfaceRun final : public ModelRun<SurfaceStep> {
 public:
  void Do(const SurfaceStep& step, int n) override {
    // Clearing the flag yields no result of its own and keeps this value.
    result_ = "ok";
    switch (step.op) {
      case SurfaceOp::kStart:
        flag_ = true;
        result_ = Result(engine_->Start(ctx_, static_cast<std::uint32_t>(n)));
        break;
      case SurfaceOp::kStop: result_ = Result(engine_->Stop(ctx_)); break;
      case SurfaceOp::kHealthCheck: result_ = Health(n); break;
      case SurfaceOp::kGetBlock:
        result_ = Result(engine_->GetBlock(ctx_, ids::NodeID{}, UnknownID(), 0));
        break;
      case SurfaceOp::kClearFlag:
        flag_ = false;
        // This is no call on the engine: its field is written directly, together with flag_, so
        // that both sides stay equal.
        engine_->bootstrapped = false;
        break;
    }
    // Only a text starting with "error" counts as a failure; "healthy true" is turned into "ok"
    // before the comparison.
    RequireSame(std::string("ok"), result_.starts_with("error") ? result_ : std::string("ok"), n,
                "the engine surface never fails");
    RequireSame(flag_, engine_->IsBootstrapped(), n,
                "IsBootstrapped: true from Start until the flag is cleared");
  }

  // result_ is left out because each Do overwrites it before reading it, so it has no influence on
  // later steps.
  std::string Fingerprint() const override { return flag_ ? "started" : "not started"; }

  State Observed(bool naive) const override {
    // The result is shared by both views; only the flag is taken from a different side.
    const bool flag = naive ? flag_ : engine_->IsBootstrapped();
    return {{"result", result_}, {"bootstrapped", flag ? "true" : "false"}};
  }

 private:
  // The report, which must be a map holding only healthy: true.
  std::string Health(int n) const {
    auto [report, err] = engine_->HealthCheck(ctx_);
    RequireSameError(Error{}, err, n, "HealthCheck");
    // The cast gives null for another type, so this check and the one for the key must come before
    // the map is read.
    const auto* map = std::any_cast<HealthMap>(&report);
    Require(map != nullptr, n, "the health report is a HealthMap: found another kind");
    Require(map->size() == 1 && map->contains("healthy"), n, [&] {
      return "the health report holds healthy alone: found " + std::to_string(map->size()) +
             " entries";
    });
    const auto* healthy = std::any_cast<bool>(&map->at("healthy"));
    Require(healthy != nullptr, n, "the report's healthy is a boolean");
    return std::string("healthy ") + (*healthy ? "true" : "false");
  }

  const context::Context ctx_ = context::Background();
  const std::unique_ptr<Transitive> engine_ = New();
  bool flag_ = false;
  std::string result_ = "ok";
};

}  // namespace

std::unique_ptr<ModelRun<SurfaceStep>> NewSurfaceRun() { return std::make_unique<SurfaceRun>(); }

}  // namespace lcc::chain::explore
