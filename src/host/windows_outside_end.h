// The ends of a run that the system brings from outside on Windows (Host::PrepareProcess):
// Ctrl-C and Ctrl-Break that the keyboard wait does not take for a break, the close of the
// console, log-off and shut-down. Each arrives as a console control event, on a thread the
// system starts for it while the program's own thread goes on; that thread is suspended
// first, so that nothing is written or set aside once the space has been given back. Also
// the one write of a diagnostic line, which those ends share with Host::WriteDiagnostic.
// Used only by the Windows host.
#pragma once

#include <windows.h>

#include <string_view>

#include "host/host.h"

namespace morlack::host {

// Keeps a copy of the lines for the ends to write; with fresh_row each starts a row of its
// own (standard error is a console, where the console may have left its row open).
void KeepOutsideEndLines(const OutsideEndLines& lines, bool fresh_row);

// Notes a file that may get space set aside past its end, for the ends to give back; false,
// with nothing noted, when the table of such files is full.
bool NoteSpaceSetAside(HANDLE file);
// Forgets the file again, before it is closed.
void ForgetSpaceSetAside(HANDLE file);
// Sets the file's allocation back to its length, which frees the space past its end.
Outcome GiveBackSpacePastTheEnd(HANDLE file);

// Writes the line, cut at kDiagnosticLineBytes, and CR LF to standard error in one write,
// with a CR LF before it when fresh_row; a failure is ignored.
void WriteDiagnosticLine(std::string_view line, bool fresh_row);

// From the control handler, for an event that ends the run: suspends the program's own
// thread, gives back the space set aside past the ends of the files noted and writes the
// event's line. The caller then puts the console's input mode back and ends the process.
void EndRunFromOutside(DWORD event, HANDLE program_thread);

}  // namespace morlack::host
