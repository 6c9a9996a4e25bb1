// How the line typed at the keyboard wait is taken as one input item: leading blanks and
// tabs skipped; a leading double quote runs the item to the next double quote (or the end
// of the line); otherwise the item runs to the first comma or the end, without its
// trailing blanks. Anything but blanks after the item means the line must be typed again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/text.h"

namespace morlack::conversion {

struct InputItem {
  std::string item;
  bool redo = false;  // something other than blanks followed the item
};

// Takes a line byte by byte, so that a redirected line of any length is parsed in bounded
// memory: the item keeps at most the bytes a text value holds (it is stored in the line
// variable and never used afterwards), the rest of the line only decides whether it must
// be typed again.
class InputItemParser {
 public:
  void Feed(char byte);
  InputItem Finish();

 private:
  enum class State { kLeading, kQuoted, kAfterQuote, kUnquoted, kAfterComma };

  void Keep(char byte);

  State state_ = State::kLeading;
  std::string item_;
  std::size_t held_blanks_ = 0;  // blanks of an unquoted item not yet known to be inner ones
  bool redo_ = false;
};

InputItem ParseInputItem(std::string_view line);

}  // namespace morlack::conversion
