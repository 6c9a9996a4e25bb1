// The ends of an error stop and of a break (stop_handler.h): the report, the close-down of
// every channel, the key wait at a terminal and the exit status.
#include "support/stop_handler.h"

#include "support/errors/exit_status.h"

namespace morlack::support {
namespace {

// Closes every channel. A close that fails has released its channel before raising, so
// each round leaves fewer open channels; its report carries the place of the first stop.
void CloseDown(Channels& channels, Console& console, Diagnostics& diagnostics,
               const Place* first_place) {
  for (int round = Channels::kFirstChannel; round <= Channels::kLastChannel + 1; ++round) {
    try {
      channels.CloseAll();
      return;
    } catch (const ErrorStop& again) {
      console.WriteRaw(ReportBytes(again.number, first_place ? *first_place : again.place));
      diagnostics.ReportStop(again);
    }
  }
}

bool BothTerminals(const Console& console) {
  return console.input_is_terminal() && console.output_is_terminal();
}

}  // namespace

int FinishErrorStop(const ErrorStop& stop, Channels& channels, Console& console, Keyboard& keyboard,
                    Diagnostics& diagnostics) {
  console.WriteRaw(ReportBytes(stop.number, stop.place));
  diagnostics.ReportStop(stop);
  CloseDown(channels, console, diagnostics, &stop.place);
  if (BothTerminals(console)) WaitForAnyKey(console, keyboard);
  return kExitFailure;
}

int FinishErrorStopWithoutChannels(const ErrorStop& stop, Console& console, Keyboard& keyboard,
                                   Diagnostics& diagnostics) {
  console.WriteRaw(ReportBytes(stop.number, stop.place));
  diagnostics.ReportStop(stop);
  if (BothTerminals(console)) WaitForAnyKey(console, keyboard);
  return kExitFailure;
}

int FinishBreak(Channels& channels, Console& console, Keyboard& keyboard,
                Diagnostics& diagnostics) {
  if (keyboard.is_terminal()) keyboard.DiscardTypeAhead();
  console.WriteRaw("*Break*");
  diagnostics.ReportBreak(console.output_is_terminal() && console.column() != 1);
  CloseDown(channels, console, diagnostics, nullptr);
  if (BothTerminals(console)) WaitForAnyKey(console, keyboard);
  return kExitInterrupted;
}

void WaitForAnyKey(Console& console, Keyboard& keyboard) {
  console.WriteRaw("\r\n");
  console.WriteRaw("Hit any key to return to system");
  keyboard.TakeAnyKey();
  console.WriteRaw("\r\n");
}

}  // namespace morlack::support
