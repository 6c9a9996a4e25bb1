// The ends of an error stop and of a break (stop_handler.h): the report, the close-down of
// every channel, the key wait at a terminal and the exit status.
#include "support/report/stop_handler.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/errors/error_numbers.h"
#include "support/errors/exit_status.h"
#include "support/errors/place_range.h"
#include "support/text/hex_digits.h"

namespace morlack::support {
namespace {

// The close-down after a break raises at its own call sites here, since a break has no place
// to lend it.
const PlaceRange kPlaces(__builtin_FILE(), 6);

// The report of an error, held without any allocation, so that it can be made when
// memory has run out.
class ReportText {
 public:
  void Append(std::string_view piece) {
    const std::size_t room = kCapacity - size_;
    const std::size_t count = piece.size() < room ? piece.size() : room;
    piece.copy(bytes_ + size_, count);
    size_ += count;
  }
  void AppendHex4(std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
      const char digit = kHexDigits[(value >> shift) & 0xF];
      Append(std::string_view(&digit, 1));
    }
  }
  operator std::string_view() const { return {bytes_, size_}; }

 private:
  // Room for the longest message with the place part; a longer one would be cut.
  static constexpr std::size_t kCapacity = 128;
  char bytes_[kCapacity] = {};
  std::size_t size_ = 0;
};

// The bytes of the report for an error: CR LF, the message, " in module MORLACK  at
// address BBBB:OOOO", CR LF.
ReportText ReportBytes(int number, Place place) {
  ReportText out;
  out.Append("\r\n");
  out.Append(MessageFor(number));
  out.Append(" in ");
  out.Append("module ");
  out.Append("MORLACK ");  // the module name, as a field of eight characters
  out.Append(" at address ");
  out.AppendHex4(place.block);
  out.Append(":");
  out.AppendHex4(place.offset);
  out.Append("\r\n");
  return out;
}

// Closes every channel there is. A close that fails has released its channel before
// raising, so each round leaves fewer open channels; its report carries the place of the
// first stop.
void CloseDown(RunIo& io, const Place* first_place) {
  if (io.channels == nullptr) return;
  for (int round = Channels::kFirstChannel; round <= Channels::kLastChannel + 1; ++round) {
    try {
      io.channels->CloseAll();
      return;
    } catch (const ErrorStop& again) {
      io.console.WriteRaw(ReportBytes(again.number, first_place ? *first_place : again.place));
      io.diagnostics.ReportStop(again);
    }
  }
}

bool BothTerminals(const Console& console) {
  return console.input_is_terminal() && console.output_is_terminal();
}

}  // namespace

int FinishErrorStop(const ErrorStop& stop, RunIo& io) {
  io.console.WriteRaw(ReportBytes(stop.number, stop.place));
  io.diagnostics.ReportStop(stop);
  CloseDown(io, &stop.place);
  if (BothTerminals(io.console)) WaitForAnyKey(io.console, io.keyboard);
  return kExitFailure;
}

int FinishBreak(RunIo& io) {
  if (io.keyboard.is_terminal()) io.keyboard.DiscardTypeAhead();
  io.console.WriteRaw("*Break*");
  // At a terminal the diagnostic then starts a row of its own, since *Break* stands on this one.
  io.diagnostics.ReportBreak(io.console.output_is_terminal());
  CloseDown(io, nullptr);
  if (BothTerminals(io.console)) WaitForAnyKey(io.console, io.keyboard);
  return kExitInterrupted;
}

void WaitForAnyKey(Console& console, Keyboard& keyboard) {
  console.WriteRaw("\r\n");
  console.WriteRaw("Hit any key to return to system");
  keyboard.TakeAnyKey();
  console.WriteRaw("\r\n");
}

}  // namespace morlack::support
