// The keyboard wait (keyboard_wait.h). At a terminal the line is read raw through a line
// editor of our own, whose echo keeps a model of the cursor so that erasing is right also
// when the typed line has wrapped onto further rows. Redirected input is read byte by byte
// up to a line end and not echoed.
#include "conversion/keyboard_wait.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/input_item.h"
#include "support/error_numbers.h"
#include "support/error_stop.h"
#include "support/terminal_guard.h"

namespace morlack::conversion {
namespace {

using support::Console;

constexpr std::size_t kLongestLine = 255;
// The bytes of one escape sequence arrive together; a lone Esc is followed by a pause.
constexpr int kEscapeGapMs = 50;

constexpr char kCtrlC = 3;
constexpr char kBackspace = 8;
constexpr char kBell = 7;
constexpr char kEscape = 27;
constexpr char kDelete = 127;

// One byte of standard input. An interrupt ends the wait with a break; input that ends
// (or fails) before the line does raises 62 at the place of the wait.
char ReadByte(host::Host& host, support::Where where) {
  for (;;) {
    char byte = 0;
    const host::Outcome outcome = host.ReadStandardInput(&byte, 1);
    if (outcome.error == EINTR) {
      if (host.InterruptArrived()) support::BreakInput();
      continue;
    }
    if (!outcome.ok() || outcome.value <= 0)
      support::RaiseError(support::kInputPastEndOfFile, where);
    return byte;
  }
}

// The echo of the typed line on the input terminal. The cursor is modelled as a row
// (counted from the prompt's row) and a column, with the terminal's deferred wrap: after
// the last column the cursor stays there until the next character arrives.
class LineEcho {
 public:
  LineEcho(host::Host& host, int width, int start_column)
      : host_(host),
        width_(width > 0 ? width : 80),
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
    if (!out_.empty()) host_.WriteInputTerminal(out_.data(), out_.size());
    out_.clear();
  }

 private:
  // Moves the cursor to where the typed byte of this index stands, with moves relative to
  // the cursor so that a scrolled screen does not matter.
  void MoveTo(std::size_t index) {
    const long offset = first_ + static_cast<long>(index);
    const long row = offset / width_;
    const int column = static_cast<int>(offset % width_) + 1;
    if (row_ > row) out_ += "\x1b[" + std::to_string(row_ - row) + "A";
    if (row_ < row) out_ += "\x1b[" + std::to_string(row - row_) + "B";
    out_.push_back('\r');
    if (column > 1) out_ += "\x1b[" + std::to_string(column - 1) + "C";
    row_ = row;
    column_ = column;
    pending_ = false;
  }

  host::Host& host_;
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
  KeyReader(host::Host& host, support::Where where) : host_(host), where_(where) {}

  // The next key that is not part of an escape sequence.
  char Next() {
    for (;;) {
      const char byte = Take();
      if (byte != kEscape || !host_.WaitForInput(kEscapeGapMs)) return byte;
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
    return ReadByte(host_, where_);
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

  host::Host& host_;
  support::Where where_;
  char held_ = 0;
  bool has_held_ = false;
};

std::string ReadEditedLine(host::Host& host, const Console& console, support::Where where) {
  const int start_column = console.output_is_terminal() ? console.column() : 1;
  // The echo goes to the input terminal, so its width rules the wrapping, also when
  // standard output is redirected.
  const int columns = host.TerminalColumns(host::StandardStream::kInput);
  LineEcho echo(host, columns > 0 ? columns : console.width(), start_column);
  KeyReader keys(host, where);
  std::string typed;
  for (;;) {
    echo.Flush();
    const char key = keys.Next();
    switch (key) {
      case '\r':
      case '\n':
        return typed;
      case kCtrlC:
        support::BreakInput();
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

// Redirected input: CR, LF and CR LF each end one line, so an LF right after the CR that
// ended the previous line is passed over. The line runs to its end whatever its length;
// it is parsed as it is read, so that its length costs no memory.
InputItem ReadRedirectedItem(host::Host& host, bool& after_cr, support::Where where) {
  InputItemParser parser;
  bool line_empty = true;
  for (;;) {
    const char byte = ReadByte(host, where);
    const bool skip = after_cr && byte == '\n' && line_empty;
    after_cr = false;
    if (skip) continue;
    if (byte == '\r') {
      after_cr = true;
      return parser.Finish();
    }
    if (byte == '\n') return parser.Finish();
    line_empty = false;
    parser.Feed(byte);
  }
}

}  // namespace

void KeyboardWait(host::Host& host, Console& console, support::Text& line, support::Where where) {
  support::InterruptCatchGuard interrupts(host);
  bool after_cr = false;
  for (;;) {
    console.Print("? ");
    InputItem parsed;
    if (console.input_is_terminal()) {
      support::RawModeGuard raw(host);
      parsed = raw.active() ? ParseInputItem(ReadEditedLine(host, console, where))
                            : ReadRedirectedItem(host, after_cr, where);
    } else {
      parsed = ReadRedirectedItem(host, after_cr, where);
    }
    console.EndLine();
    if (!parsed.redo) {
      line = support::Text(parsed.item);
      return;
    }
    console.EndLine();
    console.Print("Redo from start");
    console.EndLine();
  }
}

}  // namespace morlack::conversion
