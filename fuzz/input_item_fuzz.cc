// Fuzz target: whether the line typed at the keyboard wait must be typed again. Oracle: a
// model of the rules written out plainly (leading blanks and tabs skipped; a quoted item
// runs to the next quote, and anything but blanks after it asks for the line again;
// otherwise a comma does).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "conversion/input_item.h"

namespace {

bool OnlyBlanks(std::string_view rest) { return rest.find_first_not_of(' ') == rest.npos; }

bool Model(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start < line.size() && line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    return close != line.npos && !OnlyBlanks(line.substr(close + 1));
  }
  return line.find(',', start) != line.npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (morlack::conversion::LineAsksForRedo(line) != Model(line)) std::abort();
  return 0;
}
