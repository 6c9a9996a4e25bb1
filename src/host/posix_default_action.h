// From inside a signal's handler: the signal's own default action, now, as the program would
// have met it without the handler. Safe in a signal handler. Used only by the POSIX host.
#pragma once

#include <signal.h>

namespace morlack::host {

// Comes back only after a stop, once the program is continued.
inline void ActByDefault(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  sigset_t just_that{};
  sigemptyset(&just_that);
  sigaddset(&just_that, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_that, nullptr);
  ::raise(signal_number);
}

}  // namespace morlack::host
