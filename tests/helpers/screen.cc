// The terminal screen model of screen.h.
#include "helpers/screen.h"

#include <algorithm>
#include <cstdlib>

namespace morlack::testing {

// Builds a grid of rows and a cursor from a program's output bytes, for tests to compare. Feed
// sends printable bytes to Put and finished ESC [ sequences to Control, and moves the cursor for
// CR, LF and BS itself. A sequence cut off at the end of one call is kept in sequence_ and goes on
// with the next call.
void Screen::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    if (!sequence_.empty()) {
      sequence_.push_back(byte);
      if (sequence_.size() == 2 && byte != '[') {
        sequence_.clear();  // ESC and one byte: nothing this model shows
      } else if (sequence_.size() > 2 && byte >= 0x40 && byte <= 0x7E) {
        // ESC [ 1 2 C is five bytes long, so substr(2, 2) gives "12". atoi stops at a semicolon,
        // so a second parameter has no effect.
        const std::string parameter = sequence_.substr(2, sequence_.size() - 3);
        // As on a real terminal, a count of 0 (or none) moves as far as a count of 1.
        const int count = std::max(1, std::atoi(parameter.c_str()));
        sequence_.clear();
        Control(byte, count);
      }
      continue;
    }
    switch (byte) {
      case '\x1b':
        sequence_.push_back(byte);
        break;
      case '\r':
        column_ = 0;
        pending_wrap_ = false;
        break;
      case '\n':
        ++row_;
        pending_wrap_ = false;
        break;
      case '\b':
        // With a wrap pending the column was not advanced past the last one, so a backspace just
        // cancels the wrap.
        if (column_ > 0 && !pending_wrap_) --column_;
        pending_wrap_ = false;
        break;
      case '\a':
        ++bells_;
        break;
      default:
        if (static_cast<unsigned char>(byte) >= 32 && byte != 127) Put(byte);
        break;
    }
  }
}

void Screen::Put(char byte) {
  if (pending_wrap_) {
    ++row_;
    column_ = 0;
    pending_wrap_ = false;
  }
  if (rows_.size() <= row_) rows_.resize(row_ + 1);
  std::string& row = rows_[row_];
  if (row.size() <= static_cast<std::size_t>(column_)) row.resize(column_ + 1, ' ');
  row[column_] = byte;
  if (column_ == width_ - 1) {
    pending_wrap_ = true;
  } else {
    ++column_;
  }
}

void Screen::Control(char final_byte, int count) {
  pending_wrap_ = false;
  switch (final_byte) {
    case 'A':
      // row_ is unsigned: capping the count makes 5 up from row 2 end at row 0 instead of wrapping
      // round.
      row_ -= std::min<std::size_t>(row_, count);
      break;
    case 'B':
      row_ += count;
      break;
    case 'C':
      column_ = std::min(width_ - 1, column_ + count);
      break;
    case 'D':
      column_ = std::max(0, column_ - count);
      break;
    case 'G':
      column_ = std::clamp(count - 1, 0, width_ - 1);
      break;
    default:
      break;
  }
}

std::string Screen::Row(std::size_t row) const {
  if (row >= rows_.size()) return "";
  const std::string& text = rows_[row];
  // For a blank row npos + 1 is 0, which gives the empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Screen::Rows(std::size_t first) const {
  std::string out;
  const std::size_t last = std::max(row_ + 1, rows_.size());
  for (std::size_t row = first; row < last; ++row) {
    if (row > first) out += "|";
    out += Row(row);
  }
  return out;
}

std::size_t Screen::FindRow(std::string_view text) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].starts_with(text)) return row;
  }
  return rows_.size();
}

}  // namespace morlack::testing
