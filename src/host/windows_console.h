// Standard input and the console on Windows: which standard streams are a console and how
// wide it is, the echo on the console itself, raw mode with key events read as the bytes a
// terminal sends, the waiting reads of standard input, and the console control handler that
// breaks off a wait on Ctrl-C and otherwise ends the run (windows_outside_end.h), the input
// mode put back.
// The calls carry out the console part of the Host interface, under the same names. Used only
// by the Windows host.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>

#include "host/host.h"

namespace morlack::host {

// The system's handle of a standard stream.
HANDLE StandardHandle(StandardStream stream);

class WindowsConsole {
 public:
  // Run once at start, with the standard handles in place: the control handler installed
  // (Ctrl-C and Ctrl-Break end the run, with the line from lines, while interrupts are not
  // caught), and the terminal's escape sequences switched on for the console's output.
  void Prepare(const OutsideEndLines& lines);

  bool IsTerminal(StandardStream stream);
  int TerminalColumns(StandardStream stream);
  Outcome ReadStandardInput(void* buffer, std::size_t count);
  Outcome WriteInputTerminal(const void* data, std::size_t count);
  bool EnterRawMode();
  void RestoreTerminal();
  void DiscardTypeAhead();
  bool WaitForInput(int milliseconds);
  void CatchInterrupts(bool on);
  bool InterruptArrived() const;

 private:
  // Raw console input: waits for key presses that give bytes and hands out what they give.
  Outcome ReadKeys(HANDLE in, char* buffer, std::size_t count);
  // The console the program runs in, for the echo of typed keys and its width; opened
  // once, when first needed.
  HANDLE ConsoleOutput();

  HANDLE console_output_ = nullptr;
  std::deque<char> typed_;  // bytes of key presses not yet handed out
};

}  // namespace morlack::host
