// The line editor (line_editor.h). The echo keeps a model of the cursor, so that erasing
// is right also when the typed line has wrapped onto further rows.
#include "support/console/line_editor.h"

#include <cstddef>
#include <string>

#include "support/errors/error_stop.h"

namespace morlack::support {
namespace {

constexpr std::size_t kLongestLine = 255;

constexpr char kCtrlC = 3;
constexpr char kBackspace = 8;
constexpr char kBell = 7;
constexpr char kEscape = 27;
constexpr char kDelete = 127;

// The echo of the typed line on the input terminal. The cursor is modelled as a row
// (counted from the prompt's row) and a column, with the terminal's deferred wrap: after
// the last column the cursor stays there until the next character arrives.
class LineEcho {
 public:
  // width > 0: the input terminal's, or else the console's, which is never 0.
  LineEcho(Keyboard& keyboard, int width, int start_column)
      : keyboard_(keyboard),
        width_(width),
        first_(start_column - 1),
        column_(start_column > width_ ? width_ : start_column),
        pending_(start_column > width_) {}

  void Append(char byte) {
    if (pending_) {
      ++row_;
      column_ = 1;
      pending_ = false;
    }
    out_.push_back(byte);
    if (column_ == width_) {
      pending_ = true;
    } else {
      ++column_;
    }
  }

  // Blanks the typed bytes from index to the end (length) and leaves the cursor at index.
  void EraseFrom(std::size_t index, std::size_t length) {
    if (index >= length) return;
    MoveTo(index);
    for (std::size_t i = index; i < length; ++i) Append(' ');
    MoveTo(index);
  }

  void Bell() { out_.push_back(kBell); }

  // Sends what has been echoed so far; a failing terminal write is ignored.
  void Flush() {
    keyboard_.Echo(out_);
    out_.clear();
  }

 private:
  // Moves the cursor back to where the typed byte of this index stands, with moves relative
  // to the cursor so that a scrolled screen does not matter. The cursor is at the end of
  // what has been echoed, so the byte is never on a lower row.
  void MoveTo(std::size_t index) {
    const long offset = first_ + static_cast<long>(index);
    const long row = offset / width_;
    const int column = static_cast<int>(offset % width_) + 1;
    if (row_ > row) out_ += "\x1b[" + std::to_string(row_ - row) + "A";
    out_.push_back('\r');
    if (column > 1) out_ += "\x1b[" + std::to_string(column - 1) + "C";
    row_ = row;
    column_ = column;
    pending_ = false;
  }

  Keyboard& keyboard_;
  int width_;
  long first_;  // columns before the first typed byte, counted from the prompt's row start
  long row_ = 0;
  int column_;
  bool pending_;
  std::string out_;
};

// The keys typed at the terminal, with the escape sequences of arrow and function keys
// taken out. An ESC that no '[' or 'O' follows at once is the Esc key itself.
class KeyReader {
 public:
  KeyReader(Keyboard& keyboard, Where where) : keyboard_(keyboard), where_(where) {}

  // The next key that is not part of an escape sequence.
  char Next() {
    for (;;) {
      const char byte = Take();
      if (byte != kEscape || !keyboard_.MoreOfTheKey()) return byte;
      const char introducer = Take();
      if (introducer == '[') {
        SkipControlSequence();
      } else if (introducer == 'O') {
        Take();  // SS3: one more byte names the key
      } else {
        held_ = introducer;  // a key typed right after Esc
        has_held_ = true;
        return kEscape;
      }
    }
  }

 private:
  char Take() {
    if (has_held_) {
      has_held_ = false;
      return held_;
    }
    return keyboard_.ReadByte(where_);
  }

  // The bytes after ESC [ up to the final byte. The Linux console's function keys send
  // ESC [ [ and a letter.
  void SkipControlSequence() {
    char byte = Take();
    if (byte == '[') {
      Take();
      return;
    }
    while (static_cast<unsigned char>(byte) < 0x40 || static_cast<unsigned char>(byte) > 0x7E) {
      byte = Take();
    }
  }

  Keyboard& keyboard_;
  Where where_;
  char held_ = 0;
  bool has_held_ = false;
};

}  // namespace

std::string ReadEditedLine(Keyboard& keyboard, Where where) {
  const Console& console = keyboard.console();
  const int start_column = console.output_is_terminal() ? console.column() : 1;
  // The echo goes to the input terminal, so its width rules the wrapping, also when
  // standard output is redirected.
  const int columns = keyboard.EchoColumns();
  LineEcho echo(keyboard, columns > 0 ? columns : console.width(), start_column);
  KeyReader keys(keyboard, where);
  std::string typed;
  for (;;) {
    echo.Flush();
    const char key = keys.Next();
    if (key == kCtrlC) BreakInput();  // throws: no key below is Ctrl-C
    switch (key) {
      case '\r':
      case '\n':
        // The console's line end goes to standard output; when that is not the input
        // terminal, the input terminal moves to a new row too, as its own echo would.
        if (!console.output_is_terminal()) keyboard.Echo("\r\n");
        return typed;
      case kBackspace:
      case kDelete:
        if (!typed.empty()) {
          echo.EraseFrom(typed.size() - 1, typed.size());
          typed.pop_back();
        }
        break;
      case kEscape:
        echo.EraseFrom(0, typed.size());
        typed.clear();
        break;
      default:
        if (static_cast<unsigned char>(key) < 32) break;  // other control keys
        if (typed.size() >= kLongestLine) {
          echo.Bell();
        } else {
          typed.push_back(key);
          echo.Append(key);
        }
        break;
    }
  }
}

}  // namespace morlack::support
