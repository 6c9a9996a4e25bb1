// What a user-mode emulator adds of its own when the program it runs dies by a signal that
// dumps core (qemu-user writes "qemu: uncaught target signal 3 (Quit) - core dumped" to
// standard error), left out of what the program wrote, for the cross builds' tests.
#pragma once

#include <string>
#include <string_view>

namespace morlack::testing {

// text without the emulator's line, given with the line end it came with ("\n", or "\r\n"
// through a terminal); text itself when the tests run no emulator.
inline std::string WithoutEmulatorReport(std::string text) {
  if (!MORLACK_EMULATED) return text;
  constexpr std::string_view kReport = "qemu: uncaught target signal ";
  const std::size_t at = text.find(kReport);
  if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) return text;
  const std::size_t end = text.find('\n', at);
  text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  return text;
}

}  // namespace morlack::testing
