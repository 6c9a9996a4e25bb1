// The ends of an error stop and of a break (stop_handler.h): the report, the close-down of
// every channel, the key wait at a terminal and the exit status.
#include "support/stop_handler.h"

#include <cerrno>
#include <cstddef>

#include "support/exit_status.h"
#include "support/terminal_guard.h"

namespace morlack::support {
namespace {

// Keys come within this time of each other when one key press sends several bytes.
constexpr int kKeySequenceGapMs = 50;
// A held key repeats; reading stops after this many follow-up reads all the same.
constexpr int kMostFollowUpReads = 8;

// Closes every channel. A close that fails has released its channel before raising, so
// each round leaves fewer open channels; its report carries the place of the first stop.
void CloseDown(Channels& channels, Console& console, const Place* first_place) {
  for (int round = Channels::kFirstChannel; round <= Channels::kLastChannel + 1; ++round) {
    try {
      channels.CloseAll();
      return;
    } catch (const ErrorStop& again) {
      console.WriteRaw(ReportBytes(again.number, first_place ? *first_place : again.place));
    }
  }
}

bool BothTerminals(const Console& console) {
  return console.input_is_terminal() && console.output_is_terminal();
}

// One read of standard input, retried when interrupted; false at the end or on failure.
bool ReadSome(host::Host& host, char* buffer, std::size_t count) {
  for (;;) {
    const host::Outcome outcome = host.ReadStandardInput(buffer, count);
    if (outcome.error == EINTR) continue;
    return outcome.ok() && outcome.value > 0;
  }
}

}  // namespace

int FinishErrorStop(const ErrorStop& stop, Channels& channels, Console& console, host::Host& host) {
  console.WriteRaw(ReportBytes(stop.number, stop.place));
  CloseDown(channels, console, &stop.place);
  if (BothTerminals(console)) WaitForAnyKey(console, host);
  return kExitFailure;
}

int FinishBreak(Channels& channels, Console& console, host::Host& host) {
  if (console.input_is_terminal()) host.DiscardTypeAhead();
  console.WriteRaw("*Break*");
  CloseDown(channels, console, nullptr);
  if (BothTerminals(console)) WaitForAnyKey(console, host);
  return kExitInterrupted;
}

void WaitForAnyKey(Console& console, host::Host& host) {
  console.WriteRaw("\r\n");
  console.WriteRaw("Hit any key to return to system");
  {
    // Raw before the pause, so that keys pressed during it are dropped unseen.
    RawModeGuard raw(host);
    host.Pause(200);
    host.DiscardTypeAhead();
    char key[64];
    // The rest of an arrow or function key's sequence is read too, so that none of it is
    // left over for the shell.
    if (ReadSome(host, key, sizeof key)) {
      for (int i = 0; i < kMostFollowUpReads && host.WaitForInput(kKeySequenceGapMs); ++i) {
        if (!ReadSome(host, key, sizeof key)) break;
      }
    }
  }
  console.WriteRaw("\r\n");
}

}  // namespace morlack::support
