// The signals by which the system, or the user through it, ends a run from outside: SIGINT
// (Ctrl-C; the keyboard wait takes it for a break while it reads, see CatchInterrupts),
// SIGQUIT, SIGTERM and SIGHUP. Each ends the run at once, in its handler: the disk space set
// aside past the ends of the files being written is given back, the terminal is put back when
// it is raw, the signal's diagnostic line goes to standard error in one write, and the program
// ends by that same signal, so that its parent (a shell, make, timeout) sees how it ended.
// Output the channels still hold in memory is not written: a file keeps the bytes written to
// it before the signal. Used only by the POSIX host.
#pragma once

#include "host/host.h"

namespace morlack::host {

// Installs the handlers, with a copy of the lines to write; with fresh_row each line starts
// a row of its own (standard error is a terminal, where the console may have left its row
// open). A signal that is ignored stays ignored.
void EndRunOnSignals(const OutsideEndLines& lines, bool fresh_row);

// Notes a file that may get space set aside past its end, for the handlers to give back;
// false, with nothing noted, when the table of such files is full.
bool NoteSpaceSetAside(int fd);
// Forgets the file again: before it is closed, or once its space has been given back.
void ForgetSpaceSetAside(int fd);

}  // namespace morlack::host
