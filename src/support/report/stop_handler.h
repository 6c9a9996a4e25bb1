// What happens once an error stop or a break has been thrown: the report on standard
// output with its diagnostic on standard error, the close-down of every channel (a close that
// fails reports again, with the same place), the key wait when the user sits at a terminal, and
// the exit status.
#pragma once

#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/errors/error_stop.h"
#include "support/report/run_io.h"

namespace morlack::support {

// Closes every channel of io, if it has a channel table yet; returns kExitFailure. Allocates
// nothing, so that it also ends a run that has run out of memory.
int FinishErrorStop(const ErrorStop& stop, RunIo& io);
// Writes "*Break*", closes down as above; returns kExitInterrupted.
int FinishBreak(RunIo& io);

// The wait of both ends above, when standard input and output are both terminals:
// CR LF, "Hit any key to return to system", a short pause, type-ahead dropped, one key
// read raw and unseen (with the rest of its escape sequence), CR LF.
void WaitForAnyKey(Console& console, Keyboard& keyboard);

}  // namespace morlack::support
