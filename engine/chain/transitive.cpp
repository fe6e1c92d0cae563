#include "engine/chain/transitive.h"

namespace lcc::chain {

std::pair<std::any, Error> Transitive::HealthCheck(const context::Context&) const {
  HealthMap report;
  report.emplace("healthy", true);
  return {std::any(std::move(report)), Error{}};
}

std::unique_ptr<Transitive> New() { return std::make_unique<Transitive>(); }

}  // namespace lcc::chain
