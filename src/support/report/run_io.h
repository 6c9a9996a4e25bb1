// What a run reads and writes through: the file channels, the console, the keyboard and the
// diagnostics on standard error.
// RunProgram makes them once; the steps of a run that open files, print, wait for the user
// or say where they are take them together.
#pragma once

#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/files/channels.h"
#include "support/report/diagnostics.h"

namespace morlack::support {

struct RunIo {
  Channels& channels;
  Console& console;
  Keyboard& keyboard;
  Diagnostics& diagnostics;
};

}  // namespace morlack::support
