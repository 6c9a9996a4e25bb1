// The error stop: the one way a failure ends the program. An operation that fails calls
// RaiseError, which throws an ErrorStop; the program's entry catches it once, writes the
// report, closes every channel and ends (see conversion/program.h). A Ctrl-C typed in a
// keyboard wait throws a BreakStop the same way.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "support/where.h"

namespace morlack::support {

// Where a failure happened: the block of code that was running and the position within
// it. All of the program's code is one block; the position tells the failing call site
// apart: each source file of the conversion has its own range of 4,096 positions, and the
// source line of the call is the position within that range.
struct Place {
  std::uint16_t block = 0;
  std::uint16_t offset = 0;

  friend bool operator==(const Place&, const Place&) = default;
};

inline constexpr std::uint16_t kProgramBlock = 0x1F3A;

namespace place_detail {

constexpr std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The conversion's files, where the calls that can fail stand, each get a range of their
// own; any other file (a test's, say) one of the upper eight ranges, by a hash of its name.
constexpr std::uint16_t RangeOf(std::string_view file) {
  constexpr std::string_view kFiles[] = {"program.cc",    "driver.cc",    "normalise.cc",
                                         "directives.cc", "expansion.cc", "keyboard_wait.cc"};
  const std::string_view name = BaseName(file);
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    if (name == kFiles[i]) return static_cast<std::uint16_t>((i + 1) << 12);
  }
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<std::uint16_t>((8 + hash % 8) << 12);
}

}  // namespace place_detail

constexpr Place PlaceOf(const Where& where) {
  const std::uint32_t offset = place_detail::RangeOf(where.file_name()) + (where.line() & 0x0FFFu);
  return Place{kProgramBlock, static_cast<std::uint16_t>(offset & 0xFFFFu)};
}

struct ErrorStop {
  int number;
  Place place;
};

struct BreakStop {};

[[noreturn]] void RaiseError(int number, Where where = Where::current());
[[noreturn]] void BreakInput();

// The bytes of the report for an error: CR LF, the message, " in module MORLACK  at
// address BBBB:OOOO", CR LF.
std::string ReportBytes(int number, Place place);

}  // namespace morlack::support
