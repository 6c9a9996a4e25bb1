// What a run reads and writes through: the file channels, the console, the keyboard and the
// diagnostics on standard error.
// RunProgram makes them once; the steps of a run that open files, print, wait for the user
// or say where they are take them together.
#pragma once

#include "support/console/console.h"
#include "support/console/diagnostics.h"
#include "support/console/keyboard.h"
#include "support/files/channels.h"

namespace morlack::conversion {

struct RunIo {
  support::Channels& channels;
  support::Console& console;
  support::Keyboard& keyboard;
  support::Diagnostics& diagnostics;
};

}  // namespace morlack::conversion
