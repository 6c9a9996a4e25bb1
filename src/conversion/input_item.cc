// The input item of one typed line (input_item.h).
#include "conversion/input_item.h"

namespace morlack::conversion {

void InputItemParser::Keep(char byte) {
  if (item_.size() < support::Text::kMaxLength) item_.push_back(byte);
}

void InputItemParser::Feed(char byte) {
  switch (state_) {
    case State::kLeading:
      if (byte == ' ' || byte == '\t') return;
      if (byte == '"') {
        state_ = State::kQuoted;
      } else if (byte == ',') {
        redo_ = true;
        state_ = State::kAfterComma;
      } else {
        Keep(byte);
        state_ = State::kUnquoted;
      }
      return;
    case State::kQuoted:
      if (byte == '"') {
        state_ = State::kAfterQuote;
      } else {
        Keep(byte);
      }
      return;
    case State::kAfterQuote:
      if (byte != ' ') redo_ = true;
      return;
    case State::kUnquoted:
      if (byte == ',') {
        redo_ = true;
        state_ = State::kAfterComma;
      } else if (byte == ' ') {
        ++held_blanks_;
      } else {
        for (; held_blanks_ > 0; --held_blanks_) Keep(' ');
        Keep(byte);
      }
      return;
    case State::kAfterComma:
      return;
  }
}

InputItem InputItemParser::Finish() { return InputItem{item_, redo_}; }

InputItem ParseInputItem(std::string_view line) {
  InputItemParser parser;
  for (const char byte : line) parser.Feed(byte);
  return parser.Finish();
}

}  // namespace morlack::conversion
