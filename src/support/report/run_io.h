// What a run reads and writes through: the console, the keyboard, the diagnostics on
// standard error and the file channels. RunProgram makes them once; the steps of a run that
// open files, print, wait for the user or say where they are take them together, and so do
// the ends of a run (stop_handler.h).
#pragma once

#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/files/channels.h"
#include "support/report/diagnostics.h"

namespace morlack::support {

struct RunIo {
  Console& console;
  Keyboard& keyboard;
  Diagnostics& diagnostics;
  // None only before the channel table could be made: a stop then has no channel to close.
  Channels* channels = nullptr;
};

}  // namespace morlack::support
