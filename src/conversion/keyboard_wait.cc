// The keyboard wait (keyboard_wait.h). At a terminal the line is read raw through the line
// editor; redirected input is read byte by byte up to a line end and not echoed.
#include "conversion/keyboard_wait.h"

#include "conversion/input_item.h"
#include "support/console/line_editor.h"

namespace morlack::conversion {
namespace {

// Redirected input: CR, LF and CR LF each end one line, so an LF right after the CR that
// ended the previous line is passed over (after_cr holds only until the line's first byte).
// The line runs to its end whatever its length; it is checked as it is read, so that its
// length costs no memory.
bool RedirectedLineAsksForRedo(support::Keyboard& keyboard, bool& after_cr, support::Where where) {
  InputItemCheck check;
  for (;;) {
    const char byte = keyboard.ReadByte(where);
    const bool skip = after_cr && byte == '\n';
    after_cr = false;
    if (skip) continue;
    if (byte == '\r') {
      after_cr = true;
      return check.redo();
    }
    if (byte == '\n') return check.redo();
    check.Feed(byte);
  }
}

}  // namespace

void KeyboardWait(support::Console& console, support::Keyboard& keyboard, support::Where where) {
  const support::InterruptCatchGuard interrupts = keyboard.CatchInterrupts();
  bool after_cr = false;
  for (;;) {
    console.Print("? ");
    bool redo = false;
    if (keyboard.is_terminal()) {
      const support::RawModeGuard raw = keyboard.RawMode();
      redo = raw.active() ? LineAsksForRedo(support::ReadEditedLine(keyboard, where))
                          : RedirectedLineAsksForRedo(keyboard, after_cr, where);
    } else {
      redo = RedirectedLineAsksForRedo(keyboard, after_cr, where);
    }
    console.EndLine();
    if (!redo) return;
    console.EndLine();
    console.Print("Redo from start");
    console.EndLine();
  }
}

}  // namespace morlack::conversion
