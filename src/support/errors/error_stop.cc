// Raising the error stop and the break, and the bytes of an error report (error_stop.h).
#include "support/errors/error_stop.h"

#include "support/errors/error_numbers.h"
#include "support/errors/place_range.h"
#include "support/text/hex_digits.h"

namespace morlack::support {
namespace {

// Turns a failing call site into an exception, and a number and place into the bytes of a report.
// Both RaiseError forms get the place from PlaceOf, and the one with a Fault also stores its cause
// and file name. ReportBytes appends its pieces to a ReportText, using AppendHex4 for four hex
// digits, highest first.
void AppendHex4(ReportText& out, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) {
    const char digit = kHexDigits[(value >> shift) & 0xF];
    out.Append(std::string_view(&digit, 1));
  }
}

}  // namespace

Place PlaceOf(const Where& where) {
  const std::uint32_t offset = PlaceRangeStart(where.file_name()) + (where.line() & 0x0FFFu);
  return Place{kProgramBlock, static_cast<std::uint16_t>(offset & 0xFFFFu)};
}

void RaiseError(int number, Where where) { throw ErrorStop{number, PlaceOf(where)}; }

void RaiseError(int number, Fault fault, Where where) {
  ErrorStop stop{number, PlaceOf(where), fault.cause};
  // The name is copied into the stop, because the string behind the view may be destroyed as the
  // stack unwinds.
  stop.file.Assign(fault.file);
  throw stop;
}

void StopFile::Assign(std::string_view name) { size_ = name.copy(bytes_, kCapacity); }

void BreakInput() { throw BreakStop{}; }

void ReportText::Append(std::string_view piece) {
  // Bytes beyond the room left are dropped, so a piece that is too long is cut.
  const std::size_t room = kCapacity - size_;
  const std::size_t count = piece.size() < room ? piece.size() : room;
  piece.copy(bytes_ + size_, count);
  size_ += count;
}

ReportText ReportBytes(int number, Place place) {
  ReportText out;
  out.Append("\r\n");
  out.Append(MessageFor(number));
  out.Append(" in ");
  out.Append("module ");
  out.Append("MORLACK ");  // the module name, as a field of eight characters
  out.Append(" at address ");
  AppendHex4(out, place.block);
  out.Append(":");
  AppendHex4(out, place.offset);
  out.Append("\r\n");
  return out;
}

}  // namespace morlack::support
