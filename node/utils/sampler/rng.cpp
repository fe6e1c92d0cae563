#include "node/utils/sampler/rng.h"

#include <chrono>

namespace lcc::sampler {

std::unique_ptr<rng> newRNG() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // An aggregate: make_unique would need parenthesised aggregate initialisation, which clang 14
  // lacks.
  return std::unique_ptr<rng>(  // NOLINT(modernize-make-unique)
      new rng{{}, MT19937Source(static_cast<std::uint64_t>(ns))});
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { globalRNG = newRNG(); });
}

}  // namespace lcc::sampler
