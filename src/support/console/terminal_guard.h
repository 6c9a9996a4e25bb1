// Scoped changes to the terminal and to interrupt handling: each is undone when the scope
// is left, by a return, an error stop or a break alike.
#pragma once

#include "host/host.h"

namespace morlack::support {

// Raw mode on the input terminal for the guard's lifetime.
class RawModeGuard {
 public:
  explicit RawModeGuard(host::Host& host) : host_(host), active_(host.EnterRawMode()) {}
  ~RawModeGuard() { host_.RestoreTerminal(); }
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;

  // False when the terminal refused raw mode; it then keeps its own line editing.
  bool active() const { return active_; }

 private:
  host::Host& host_;
  bool active_;
};

// An interrupt makes a pending read of standard input fail for the guard's lifetime;
// outside it interrupts are ignored.
class InterruptCatchGuard {
 public:
  explicit InterruptCatchGuard(host::Host& host) : host_(host) { host_.CatchInterrupts(true); }
  ~InterruptCatchGuard() { host_.CatchInterrupts(false); }
  InterruptCatchGuard(const InterruptCatchGuard&) = delete;
  InterruptCatchGuard& operator=(const InterruptCatchGuard&) = delete;

 private:
  host::Host& host_;
};

}  // namespace morlack::support
