// The one retry of the POSIX host: a system call that a signal broke off before it did
// anything (-1 with EINTR) is made again. Safe in a signal handler when the call is.
#pragma once

#include <cerrno>

namespace morlack::host {

template <typename Call>
auto RepeatWhileInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace morlack::host
