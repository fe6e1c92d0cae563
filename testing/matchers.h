// GoogleMock matchers for error results. A matcher keeps its own copy of the target handle,
// which shares the target's identity.

#pragma once

#include <gmock/gmock.h>

#include "platform/errors/error.h"

namespace lcc::testkit {

// Matches an error that is target or wraps it.
MATCHER_P(ErrorIs, target, "is or wraps the error \"" + target.Message() + "\"") {
  return errors::Is(arg, target);
}

}  // namespace lcc::testkit
