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
// (or fails) before the line does raises 62.
char ReadByte(host::Host& host) {
  for (;;) {
    char byte = 0;
    const host::Outcome outcome = host.ReadStandardInput(&byte, 1);
    if (outcome.error == EINTR) {
      if (host.InterruptArrived()) support::BreakInput();
      continue;
    }
    if (!outcome.ok() || outcome.value <= 0) support::RaiseError(support::kInputPastEndOfFile);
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
    std::string_view left = out_;
    while (!left.empty()) {
      const host::Outcome outcome = host_.WriteInputTerminal(left.data(), left.size());
      if (outcome.error == EINTR) continue;
      if (!outcome.ok() || outcome.value <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(outcome.value));
    }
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

// Passes over the rest of an escape sequence whose ESC has been read. Returns false when
// the ESC stood alone (the Esc key).
bool SkipEscapeSequence(host::Host& host) {
  if (!host.WaitForInput(kEscapeGapMs)) return false;
  const char introducer = ReadByte(host);
  if (introducer == 'O') {  // SS3: one more byte names the key
    ReadByte(host);
    return true;
  }
  if (introducer != '[') return true;  // ESC and one byte: ignored as a whole
  char byte = ReadByte(host);
  if (byte == '[') {  // the Linux console's function keys: ESC [ [ letter
    ReadByte(host);
    return true;
  }
  // Parameter and intermediate bytes, up to the final byte.
  while (static_cast<unsigned char>(byte) < 0x40 || static_cast<unsigned char>(byte) > 0x7E) {
    byte = ReadByte(host);
  }
  return true;
}

std::string ReadEditedLine(host::Host& host, const Console& console) {
  const int start_column = console.output_is_terminal() ? console.column() : 1;
  LineEcho echo(host, console.width(), start_column);
  std::string typed;
  for (;;) {
    echo.Flush();
    const char byte = ReadByte(host);
    switch (byte) {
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
        if (!SkipEscapeSequence(host)) {
          echo.EraseFrom(0, typed.size());
          typed.clear();
        }
        break;
      default:
        if (static_cast<unsigned char>(byte) < 32) break;  // other control keys
        if (typed.size() >= kLongestLine) {
          echo.Bell();
        } else {
          typed.push_back(byte);
          echo.Append(byte);
        }
        break;
    }
  }
}

// Redirected input: CR, LF and CR LF each end one line, so an LF right after the CR that
// ended the previous line is passed over.
std::string ReadRedirectedLine(host::Host& host, bool& after_cr) {
  std::string line;
  for (;;) {
    const char byte = ReadByte(host);
    const bool skip = after_cr && byte == '\n' && line.empty();
    after_cr = false;
    if (skip) continue;
    if (byte == '\r') {
      after_cr = true;
      return line;
    }
    if (byte == '\n') return line;
    // The line is only parsed for its item; like the keyboard's, it keeps 255 bytes.
    if (line.size() < kLongestLine) line.push_back(byte);
  }
}

}  // namespace

void KeyboardWait(host::Host& host, Console& console, support::Text& line) {
  support::InterruptCatchGuard interrupts(host);
  bool after_cr = false;
  for (;;) {
    console.Print("? ");
    std::string typed;
    if (console.input_is_terminal()) {
      support::RawModeGuard raw(host);
      typed = raw.active() ? ReadEditedLine(host, console) : ReadRedirectedLine(host, after_cr);
    } else {
      typed = ReadRedirectedLine(host, after_cr);
    }
    console.EndLine();
    const InputItem parsed = ParseInputItem(typed);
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
