// The error stop an action raised, for tests of checked operations.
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

// The error stop the action raised (number 0 when it raised none): its number and the
// cause the diagnostic names.
inline support::ErrorStop StopOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const support::ErrorStop& stop) {
    return stop;
  }
  return support::ErrorStop{0, {}};
}

}  // namespace morlack::testing
