// Whether the line typed at the keyboard wait is one input item: leading blanks and tabs
// skipped; a leading double quote runs the item to the next double quote (or the end of the
// line), after which only blanks may follow; otherwise the item runs to the end of the line,
// and a comma means the line must be typed again. The item itself is not kept: the wait
// only decides whether to ask again.
#pragma once

#include <string_view>

namespace morlack::conversion {

// Takes a line byte by byte, so that a redirected line of any length is checked in
// constant memory.
class InputItemCheck {
 public:
  void Feed(char byte);
  // Something other than blanks followed the item.
  bool redo() const { return redo_; }

 private:
  enum class State { kLeading, kQuoted, kAfterQuote, kUnquoted };

  State state_ = State::kLeading;
  bool redo_ = false;
};

bool LineAsksForRedo(std::string_view line);

}  // namespace morlack::conversion
