// The error stop: the one way a failure ends the program. An operation that fails calls
// RaiseError, which throws an ErrorStop; the program's entry catches it once, writes the
// report, closes every channel and ends (see conversion/program.h). A Ctrl-C typed in a
// keyboard wait throws a BreakStop the same way.
#pragma once

#include <cstdint>

#include "support/errors/where.h"

namespace morlack::support {

// Where a failure happened: the block of code that was running and the position within
// it. All of the program's code is one block; the position tells the failing call site
// apart: each source file that can stop the program claims a range of 4,096 positions
// (place_range.h), and the source line of the call is the position within that range.
struct Place {
  std::uint16_t block = 0;
  std::uint16_t offset = 0;

  friend bool operator==(const Place&, const Place&) = default;
};

inline constexpr std::uint16_t kProgramBlock = 0x1F3A;

// The place of a call site: its file's range (place_range.h) plus its source line.
Place PlaceOf(const Where& where);

struct ErrorStop {
  int number;
  Place place;
};

struct BreakStop {};

[[noreturn]] void RaiseError(int number, Where where = Where::current());
[[noreturn]] void BreakInput();

}  // namespace morlack::support
