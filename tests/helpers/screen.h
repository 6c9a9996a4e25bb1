// A model of a text terminal's screen, enough to check what a program's output and echo
// leave there: printable bytes with the deferred wrap at the last column, CR, LF, BS, BEL,
// and the cursor moves ESC [ n A / B / C / D / G, where a count of 0 or none counts as 1, as
// on a real terminal. Rows are never scrolled away.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morlack::testing {

class Screen {
 public:
  explicit Screen(int width) : width_(width) {}

  void Feed(std::string_view bytes);

  // The row's text without trailing blanks; rows below the last one written are empty.
  std::string Row(std::size_t row) const;
  // The rows from first up to the cursor's or the last one written, whichever is lower
  // down, each without trailing blanks, joined by "|".
  std::string Rows(std::size_t first = 0) const;
  // The first row that begins with text; the number of rows when none does.
  std::size_t FindRow(std::string_view text) const;
  std::size_t cursor_row() const { return row_; }
  int cursor_column() const { return column_ + 1; }  // 1-based
  int bells() const { return bells_; }

 private:
  void Put(char byte);
  void Control(char final_byte, int count);

  int width_;
  std::vector<std::string> rows_;
  std::size_t row_ = 0;
  int column_ = 0;  // 0-based
  bool pending_wrap_ = false;
  int bells_ = 0;
  std::string sequence_;  // an escape sequence being read
};

}  // namespace morlack::testing
