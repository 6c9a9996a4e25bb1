// Fuzz target: how the line typed at the keyboard wait becomes one item. Oracle: a model
// of the rules written out plainly (leading blanks and tabs skipped; a quoted item runs to
// the next quote; otherwise to the first comma, trailing blanks dropped; anything but
// blanks after the item asks for the line again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/input_item.h"

namespace {

struct Expected {
  std::string item;
  bool redo;
};

bool OnlyBlanks(std::string_view rest) { return rest.find_first_not_of(' ') == rest.npos; }

Expected Model(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start < line.size() && line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    if (close == line.npos) return {std::string(line.substr(start + 1)), false};
    return {std::string(line.substr(start + 1, close - start - 1)),
            !OnlyBlanks(line.substr(close + 1))};
  }
  const std::size_t comma = line.find(',', start);
  std::string item(line.substr(start, comma == line.npos ? line.npos : comma - start));
  while (!item.empty() && item.back() == ' ') item.pop_back();
  return {item, comma != line.npos};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const morlack::conversion::InputItem got = morlack::conversion::ParseInputItem(line);
  const Expected want = Model(line);
  if (got.redo != want.redo) std::abort();
  if (!got.redo && got.item != want.item) std::abort();
  if (got.item.size() > line.size()) std::abort();
  return 0;
}
