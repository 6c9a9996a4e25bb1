// The keyboard (keyboard.h): every read of standard input goes through here.
#include "support/console/keyboard.h"

#include <cerrno>

#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"

namespace morlack::support {
namespace {

// The bytes one key press sends arrive within this time of each other.
constexpr int kKeyGapMs = 50;
// Before the key wait reads: keys pressed during this pause are dropped unseen.
constexpr int kSettlePauseMs = 200;
// A held key repeats; the key wait stops after this many follow-up reads all the same.
constexpr int kMostFollowUpReads = 8;

}  // namespace

char Keyboard::ReadByte(Where where) {
  for (;;) {
    char byte = 0;
    const host::Outcome outcome = host_.ReadStandardInput(&byte, 1);
    if (outcome.error == EINTR) {
      if (host_.InterruptArrived()) BreakInput();
      continue;
    }
    if (!outcome.ok() || outcome.value <= 0) RaiseError(kInputPastEndOfFile, where);
    return byte;
  }
}

bool Keyboard::MoreOfTheKey() { return host_.WaitForInput(kKeyGapMs); }

void Keyboard::Echo(const std::string& bytes) {
  if (!bytes.empty()) host_.WriteInputTerminal(bytes.data(), bytes.size());
}

int Keyboard::EchoColumns() { return host_.TerminalColumns(host::StandardStream::kInput); }

void Keyboard::DiscardTypeAhead() { host_.DiscardTypeAhead(); }

void Keyboard::TakeAnyKey() {
  // Raw before the pause, so that keys pressed during it are dropped unseen.
  RawModeGuard raw(host_);
  host_.Pause(kSettlePauseMs);
  host_.DiscardTypeAhead();
  char key[64];
  const auto read_some = [&] {
    const host::Outcome outcome = host_.ReadStandardInput(key, sizeof key);
    return outcome.ok() && outcome.value > 0;
  };
  // The rest of an arrow or function key's sequence is read too, so that none of it is
  // left over for the shell.
  if (!read_some()) return;
  for (int i = 0; i < kMostFollowUpReads && MoreOfTheKey(); ++i) {
    if (!read_some()) break;
  }
}

}  // namespace morlack::support
