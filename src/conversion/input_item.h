// How the line typed at the keyboard wait is taken as one input item: leading blanks and
// tabs skipped; a leading double quote runs the item to the next double quote (or the end
// of the line); otherwise the item runs to the first comma or the end, without its
// trailing blanks. Anything but blanks after the item means the line must be typed again.
#pragma once

#include <string>
#include <string_view>

namespace morlack::conversion {

struct InputItem {
  std::string item;
  bool redo = false;  // something other than blanks followed the item
};

InputItem ParseInputItem(std::string_view line);

}  // namespace morlack::conversion
