// The error number an action stopped with, for tests of checked operations.
#pragma once

#include <functional>

#include "support/errors/error_stop.h"

namespace morlack::testing {

// The number of the error stop the action raised, 0 when it raised none.
inline int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const support::ErrorStop& stop) {
    return stop.number;
  }
  return 0;
}

}  // namespace morlack::testing
