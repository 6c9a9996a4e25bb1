// The keyboard wait after a "not found" message: the "? " prompt and one line read from the
// keyboard (or from redirected standard input), asked for again while it is not one item.
// The item itself is not used. A Ctrl-C or an interrupt while the line is typed ends the
// program through a break; redirected input that ends before a line end raises error 62.
#pragma once

#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/errors/where.h"

namespace morlack::conversion {

// A failure of the wait (62) is raised at the place of its call.
void KeyboardWait(support::Console& console, support::Keyboard& keyboard,
                  support::Where where = support::Where::current());

}  // namespace morlack::conversion
