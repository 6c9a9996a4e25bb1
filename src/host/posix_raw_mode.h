// Raw mode on a terminal that stays safe under signals: while it is in force, a signal that
// ends the program puts the saved settings back before the program ends by it, and a stop
// from job control gives the terminal back cooked and takes raw mode again when the program
// continues. Used only by the POSIX host.
#pragma once

namespace morlack::host {

// Saves the settings of the terminal on fd and puts it into raw mode, with the signal
// handlers that guard it. False (and nothing changed) when fd is no terminal or refuses.
bool EnterGuardedRawMode(int fd);
// Puts the saved settings back and the previous signal dispositions with them; a signal
// that came meanwhile is then handled as it would have been without raw mode.
void LeaveGuardedRawMode();
// From the handler of a signal that ends the program: puts the saved settings back when
// raw mode is in force, and nothing else. Safe in a signal handler.
void PutTerminalBackBeforeTheEnd();

}  // namespace morlack::host
