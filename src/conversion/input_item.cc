// The check of one typed line (input_item.h).
#include "conversion/input_item.h"

namespace morlack::conversion {

// Steps a four-state machine by one byte; redo_ only goes from false to true, so an empty line or
// an unclosed quote passes.
void InputItemCheck::Feed(char byte) {
  if (redo_) return;  // settled: nothing later changes it
  switch (state_) {
    case State::kLeading:
      if (byte == ' ' || byte == '\t') return;
      if (byte == '"') {
        state_ = State::kQuoted;
      } else if (byte == ',') {
        redo_ = true;
      } else {
        state_ = State::kUnquoted;
      }
      return;
    case State::kQuoted:
      if (byte == '"') state_ = State::kAfterQuote;
      return;
    case State::kAfterQuote:
      // A tab fails here although leading tabs are skipped; "a,b" in quotes passes, while "a"x
      // asks for redo.
      if (byte != ' ') redo_ = true;
      return;
    case State::kUnquoted:
      if (byte == ',') redo_ = true;
      return;
  }
}

bool LineAsksForRedo(std::string_view line) {
  InputItemCheck check;
  for (const char byte : line) check.Feed(byte);
  return check.redo();
}

}  // namespace morlack::conversion
