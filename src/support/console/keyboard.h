// The keyboard: standard input read as keys, for the keyboard wait of the conversion and
// for the key wait at the end of an error stop or a break. It sits beside the console,
// which tells whether standard input is a terminal and where the cursor stands.
#pragma once

#include <string>

#include "host/host.h"
#include "support/console/console.h"
#include "support/console/terminal_guard.h"
#include "support/errors/where.h"

namespace morlack::support {

class Keyboard {
 public:
  Keyboard(host::Host& host, const Console& console) : host_(host), console_(console) {}

  bool is_terminal() const { return console_.input_is_terminal(); }
  const Console& console() const { return console_; }

  // An interrupt breaks off a read for the guard's lifetime; outside it interrupts are
  // ignored.
  InterruptCatchGuard CatchInterrupts() { return InterruptCatchGuard(host_); }
  // Raw mode on the input terminal for the guard's lifetime.
  RawModeGuard RawMode() { return RawModeGuard(host_); }

  // One byte of standard input. An interrupt ends the wait with a break; input that ends
  // (or fails) first raises 62 at `where`.
  char ReadByte(Where where);
  // True when another byte of the same key press arrives at once: the bytes of one escape
  // sequence come together, a lone Esc is followed by a pause.
  bool MoreOfTheKey();

  // Writes the echo of typed keys to the input terminal; a failing write is ignored.
  void Echo(const std::string& bytes);
  // The column count of the input terminal, where the echo wraps; 0 when unknown.
  int EchoColumns();

  void DiscardTypeAhead();
  // The wait for any key: raw mode, a short pause, type-ahead dropped, one key read
  // unseen with the rest of its sequence.
  void TakeAnyKey();

 private:
  host::Host& host_;
  const Console& console_;
};

}  // namespace morlack::support
