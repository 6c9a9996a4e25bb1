// Whether a terminal's settings are back to the line-by-line mode a shell expects, after a
// program that read it raw.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

namespace morlack::testing {

// The settings the program changes for raw mode are all back on.
inline ::testing::AssertionResult IsCooked(const termios& settings) {
  const bool cooked = (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO) &&
                      (settings.c_lflag & ISIG) && (settings.c_lflag & IEXTEN) &&
                      (settings.c_iflag & ICRNL);
  if (cooked) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the terminal is left raw: icanon " << !!(settings.c_lflag & ICANON) << " echo "
         << !!(settings.c_lflag & ECHO) << " isig " << !!(settings.c_lflag & ISIG) << " iexten "
         << !!(settings.c_lflag & IEXTEN) << " icrnl " << !!(settings.c_iflag & ICRNL);
}

}  // namespace morlack::testing
