// What happens once an error stop or a break has been thrown: the report on standard
// output with its diagnostic on standard error, the close-down of every channel (a close that fails
// reports again, with the same place), the key wait when the user sits at a terminal, and the exit
// status.
#pragma once

#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/errors/error_stop.h"
#include "support/files/channels.h"
#include "support/report/diagnostics.h"

namespace morlack::support {

// Returns kExitFailure. Allocates nothing, so that it also ends a run that has run out of
// memory.
int FinishErrorStop(const ErrorStop& stop, Channels& channels, Console& console, Keyboard& keyboard,
                    Diagnostics& diagnostics);
// The same for a stop that came before the channel table could be made: the report and the
// key wait, with no channel to close.
int FinishErrorStopWithoutChannels(const ErrorStop& stop, Console& console, Keyboard& keyboard,
                                   Diagnostics& diagnostics);
// Writes "*Break*", closes down as above; returns kExitInterrupted.
int FinishBreak(Channels& channels, Console& console, Keyboard& keyboard, Diagnostics& diagnostics);

// The wait of both ends above, when standard input and output are both terminals:
// CR LF, "Hit any key to return to system", a short pause, type-ahead dropped, one key
// read raw and unseen (with the rest of its escape sequence), CR LF.
void WaitForAnyKey(Console& console, Keyboard& keyboard);

}  // namespace morlack::support
