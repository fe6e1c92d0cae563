/*
 * Fills the table pointer behind a once flag, so concurrent callers wait until it is set.
 */
#include "metric/metric.h"

#include <mutex>

namespace lcc::metric {

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { knownFamilies = std::make_unique<Families>(); });
}

}  // namespace lcc::metric
