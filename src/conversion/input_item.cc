// The input item of one typed line (input_item.h).
#include "conversion/input_item.h"

#include <cstddef>

namespace morlack::conversion {
namespace {

bool OnlyBlanks(std::string_view rest) { return rest.find_first_not_of(' ') == rest.npos; }

}  // namespace

InputItem ParseInputItem(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == line.npos) return {};
  line.remove_prefix(start);

  InputItem result;
  if (line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    if (close == line.npos) {
      result.item.assign(line.substr(1));
    } else {
      result.item.assign(line.substr(1, close - 1));
      result.redo = !OnlyBlanks(line.substr(close + 1));
    }
    return result;
  }

  const std::size_t comma = line.find(',');
  std::string_view item = line.substr(0, comma);
  const std::size_t last = item.find_last_not_of(' ');
  item = item.substr(0, last == item.npos ? 0 : last + 1);
  result.item.assign(item);
  result.redo = comma != line.npos;
  return result;
}

}  // namespace morlack::conversion
