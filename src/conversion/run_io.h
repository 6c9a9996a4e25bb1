// What a run reads and writes through: the file channels, the console and the keyboard.
// RunProgram makes them once; the steps of a run that open files, print or wait for the
// user take them together.
#pragma once

#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/files/channels.h"

namespace morlack::conversion {

struct RunIo {
  support::Channels& channels;
  support::Console& console;
  support::Keyboard& keyboard;
};

}  // namespace morlack::conversion
