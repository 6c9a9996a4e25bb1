// Raising the error stop and the break, and the bytes of an error report (error_stop.h).
#include "support/error_stop.h"

#include "support/error_numbers.h"
#include "support/hex_digits.h"
#include "support/place_range.h"

namespace morlack::support {
namespace {

void AppendHex4(std::string& out, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

}  // namespace

Place PlaceOf(const Where& where) {
  const std::uint32_t offset = PlaceRangeStart(where.file_name()) + (where.line() & 0x0FFFu);
  return Place{kProgramBlock, static_cast<std::uint16_t>(offset & 0xFFFFu)};
}

void RaiseError(int number, Where where) { throw ErrorStop{number, PlaceOf(where)}; }

void BreakInput() { throw BreakStop{}; }

std::string ReportBytes(int number, Place place) {
  std::string out = "\r\n";
  out += MessageFor(number);
  out += " in ";
  out += "module ";
  out += "MORLACK ";  // the module name, as a field of eight characters
  out += " at address ";
  AppendHex4(out, place.block);
  out += ":";
  AppendHex4(out, place.offset);
  out += "\r\n";
  return out;
}

}  // namespace morlack::support
