// The error stop: the one way a failure ends the program. An operation that fails calls
// RaiseError, which throws an ErrorStop; the program's entry catches it once, writes the
// report, closes every channel and ends (see conversion/program.h). A Ctrl-C typed in a
// keyboard wait throws a BreakStop the same way.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace morlack::support {

// Where a failure happened: the block of code that was running and the position within
// it. All of the program's code is one block; the position is the source line of the
// failing call.
struct Place {
  std::uint16_t block = 0;
  std::uint16_t offset = 0;

  friend bool operator==(const Place&, const Place&) = default;
};

inline constexpr std::uint16_t kProgramBlock = 0x1F3A;

constexpr Place PlaceOf(const std::source_location& where) {
  return Place{kProgramBlock, static_cast<std::uint16_t>(where.line() & 0xFFFFu)};
}

struct ErrorStop {
  int number;
  Place place;
};

struct BreakStop {};

[[noreturn]] void RaiseError(int number,
                             std::source_location where = std::source_location::current());
[[noreturn]] void RaiseError(int number, Place place);
[[noreturn]] void BreakInput();

// The bytes of the report for an error: CR LF, the message, " in module MORLACK  at
// address BBBB:OOOO", CR LF.
std::string ReportBytes(int number, Place place);

}  // namespace morlack::support
