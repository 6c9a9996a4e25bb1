// The keyboard wait after a "not found" message: the "? " prompt, one line read from the
// keyboard (or from redirected standard input), and its item stored in the line variable.
// A Ctrl-C or an interrupt while the line is typed ends the program through a break;
// redirected input that ends before a line end raises error 62.
#pragma once

#include "host/host.h"
#include "support/console.h"
#include "support/text.h"

namespace morlack::conversion {

// A failure of the wait (62) is raised at the place of its call.
void KeyboardWait(host::Host& host, support::Console& console, support::Text& line,
                  support::Where where = support::Where::current());

}  // namespace morlack::conversion
