// The line editor of the keyboard wait at a terminal in raw mode: typed keys are echoed on
// the input terminal; Backspace and Delete take back the last byte, Esc the whole line,
// Enter ends it, Ctrl-C breaks; arrow and function keys are passed over, other control
// keys ignored, and a key past the longest line rings the bell.
#pragma once

#include <string>

#include "support/console/keyboard.h"
#include "support/errors/where.h"

namespace morlack::support {

// The typed line; input that ends first raises 62 at `where`.
std::string ReadEditedLine(Keyboard& keyboard, Where where);

}  // namespace morlack::support
