// The error stop: the one way a failure ends the program. An operation that fails calls
// RaiseError, which throws an ErrorStop; the program's entry catches it once, writes the
// report, closes every channel and ends (see conversion/program.h). A Ctrl-C typed in a
// keyboard wait throws a BreakStop the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The file a stop met, as its caller named it, held without any allocation: a stop can be
// raised when memory has run out. A longer name is cut.
class StopFile {
 public:
  static constexpr std::size_t kCapacity = 4096;

  void Assign(std::string_view name);
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[kCapacity] = {};
  std::size_t size_ = 0;
};

// What the diagnostic of a stop tells beside its number: the stop's cause, a host code or
// one of the program's own (reasons.h), 0 when the number says it all; and the file,
// empty when no file is involved.
struct StopCause {
  int cause = 0;
  std::string_view file;
};

struct ErrorStop {
  ErrorStop(int error_number, Place error_place, int error_cause = 0)
      : number(error_number), place(error_place), cause(error_cause) {}

  int number;
  Place place;
  int cause;
  StopFile file;
};

struct BreakStop {};

[[noreturn]] void RaiseError(int number, Where where = Where::current());
[[noreturn]] void RaiseError(int number, StopCause cause, Where where = Where::current());
[[noreturn]] void BreakInput();

}  // namespace morlack::support
