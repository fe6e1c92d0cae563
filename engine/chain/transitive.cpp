#include "engine/chain/transitive.h"

#include <utility>

namespace lcc::chain {

// Never destroyed: a report may outlive static destruction.
const HealthMap::Map* const HealthMap::emptyRep = new Map;
const HealthMap::Map* const HealthMap::healthyRep = new Map{{"healthy", std::any(true)}};

HealthMap::Map& HealthMap::Own() {
  if (Shared()) rep_ = new Map(*rep_);
  return const_cast<Map&>(*rep_);  // made here, not const
}

void HealthMap::clear() noexcept {
  if (!Shared()) delete rep_;
  rep_ = emptyRep;
}

std::unique_ptr<Transitive> New() { return std::make_unique<Transitive>(); }

}  // namespace lcc::chain
