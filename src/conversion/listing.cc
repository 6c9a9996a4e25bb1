// The listing formatter: turns bytes into " $HH" items from a table of all 256 items and
// writes whole lines of sixteen items with their line break in one go.
#include "conversion/listing.h"

#include <array>
#include <cstring>

namespace morlack::conversion {
namespace {

using Item = std::array<char, kItemSize>;

constexpr std::array<Item, 256> MakeItems() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<Item, 256> items{};
  for (int value = 0; value < 256; ++value) {
    items[value] = {' ', '$', kDigits[value >> 4], kDigits[value & 15]};
  }
  return items;
}

constexpr std::array<Item, 256> kItems = MakeItems();
constexpr char kLineBreak[kLineBreakSize + 1] = "\r\n            ";
constexpr std::size_t kItemsPerLine = 16;

inline char* PutItems(const unsigned char* bytes, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out, kItems[bytes[i]].data(), kItemSize);
    out += kItemSize;
  }
  return out;
}

inline char* PutLineBreak(char* out) {
  std::memcpy(out, kLineBreak, kLineBreakSize);
  return out + kLineBreakSize;
}

}  // namespace

std::size_t FormatListing(const unsigned char* bytes, std::size_t count, std::uint64_t first_index,
                          char* out) {
  char* const start = out;
  // Finish the line that first_index falls into, if it does not start a line.
  const std::size_t column = static_cast<std::size_t>(first_index % kItemsPerLine);
  if (column != 0) {
    const std::size_t room = kItemsPerLine - column;
    if (count < room) return static_cast<std::size_t>(PutItems(bytes, count, out) - start);
    out = PutLineBreak(PutItems(bytes, room, out));
    bytes += room;
    count -= room;
  }
  // Whole lines.
  for (; count >= kItemsPerLine; count -= kItemsPerLine, bytes += kItemsPerLine) {
    out = PutLineBreak(PutItems(bytes, kItemsPerLine, out));
  }
  // The open last line.
  out = PutItems(bytes, count, out);
  return static_cast<std::size_t>(out - start);
}

}  // namespace morlack::conversion
