// Tests of the keyboard wait: how a typed line is taken as an item, the wait on redirected
// standard input, and the line editor's echo at a terminal (checked on a screen model).
#include "conversion/keyboard_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "conversion/input_item.h"
#include "helpers/fault_host.h"
#include "helpers/screen.h"
#include "helpers/show_bytes.h"
#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/console/line_editor.h"
#include "support/errors/error_stop.h"

namespace morlack::testing {
namespace {

using conversion::KeyboardWait;
using conversion::LineAsksForRedo;

TEST(InputItemTest, WhenTheLineMustBeTypedAgain) {
  struct Case {
    std::string line;
    bool redo;
  };
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"abc", false},
      {"  \t abc  ", false},
      {"a b\tc", false},
      {"abc\t", false},
      {",", true},
      {"a,b", true},
      {"abc ,", true},
      {"\"a,b\"", false},
      {"\"a,b\"   ", false},
      {"  \" padded \"", false},
      {"\"open to the end ", false},
      {"\"\"", false},
      {"\"a\"b", true},
      {"\"a\",", true},
      {"\"a\"\t", true},  // a tab after the quote is not a blank
      {"a\"b\"", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LineAsksForRedo(c.line), c.redo) << ShowBytes(c.line);
}

struct WaitResult {
  std::string output;
  int error = 0;  // the number of an error stop, if one was raised
  bool broke = false;
};

WaitResult Wait(FaultHost& host) {
  WaitResult result;
  support::Console console(host);
  support::Keyboard keyboard(host, console);
  try {
    KeyboardWait(console, keyboard);
  } catch (const support::ErrorStop& stop) {
    result.error = stop.number;
  } catch (const support::BreakStop&) {
    result.broke = true;
  }
  result.output = host.standard_output;
  return result;
}

TEST(KeyboardWaitTest, RedirectedInput) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"\r", "? <CR><LF>"},
      {"\n", "? <CR><LF>"},
      {"\r\n", "? <CR><LF>"},
      {"hello\r\nmore", "? <CR><LF>"},
      {"  \"quoted, text\"  \n", "? <CR><LF>"},
      {"a,b\rok\r", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
      // The LF of a CR LF pair belongs to the line the CR ended.
      {"a,b\r\nok\r\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
      // Two LFs, or two CRs, are two lines: the second one is empty, and taken.
      {"a,b\n\n,\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
      {"a,b\r\r,\r", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
      {"\"x\"y\n,\nz\n",
       "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF><CR><LF>Redo from start<CR><LF>"
       "? <CR><LF>"},
      // A redirected line has no length limit: what stands after its 255th byte still
      // decides whether the line must be typed again.
      {std::string(300, 'a') + ",b\nok\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
      {"\"" + std::string(300, 'q') + "\" x\nok\n",
       "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
      {std::string(40000, 'a') + "   \n", "? <CR><LF>"},
      // Typed keys are not interpreted: the comma is not taken back.
      {"a,\x7f\x7f\n\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>"},
  };
  for (const Case& c : cases) {
    FaultHost host;
    host.standard_input = c.input;
    const WaitResult result = Wait(host);
    EXPECT_EQ(result.error, 0) << ShowBytes(c.input);
    EXPECT_EQ(ShowBytes(result.output), c.output) << ShowBytes(c.input);
    EXPECT_EQ(host.terminal_echo, "") << ShowBytes(c.input);
  }
}

TEST(KeyboardWaitTest, RedirectedInputThatEndsRaises62) {
  for (const std::string input : {"", "no line end", "a,b\r\n"}) {
    FaultHost host;
    host.standard_input = input;
    const WaitResult result = Wait(host);
    EXPECT_EQ(result.error, 62) << ShowBytes(input);
  }
}

TEST(KeyboardWaitTest, EndOfInputIsRaisedAtTheCallersPlace) {
  FaultHost host;
  support::Console console(host);
  support::Keyboard keyboard(host, console);
  const support::Where where = support::Where::current();
  try {
    KeyboardWait(console, keyboard, where);
    FAIL() << "the wait returned at the end of its input";
  } catch (const support::ErrorStop& stop) {
    EXPECT_EQ(stop.number, 62);
    EXPECT_EQ(stop.place, support::PlaceOf(where));
  }
}

TEST(KeyboardWaitTest, PromptFollowsTheLineFitting) {
  FaultHost host;
  host.standard_input = "\n";
  support::Console console(host);
  console.Print(std::string(79, 'm'));
  support::Keyboard keyboard(host, console);
  KeyboardWait(console, keyboard);
  EXPECT_EQ(host.standard_output, std::string(79, 'm') + "\r\n? \r\n");
}

// The editor at a terminal: the keys go in as standard input after the prompt, the echo
// is fed to a screen model.
struct EditCase {
  const char* name;
  int columns;
  std::string keys;
  std::string screen;  // the rows up to the cursor's, joined by "|"
  std::string line;
  int bells = 0;
  std::string before = "";  // printed on the prompt's row before "? "
  // Standard output redirected: the prompt is not on the input terminal, whose echo then
  // starts at its first column.
  bool output_redirected = false;
};

TEST(KeyboardWaitTest, LineEditorAtATerminal) {
  const std::string row10 = "0123456789";
  const std::string full = std::string(255, 'k');
  const EditCase cases[] = {
      {"plain line", 80, "hello\r", "? hello", "hello"},
      {"LF ends it too", 80, "hi\n", "? hi", "hi"},
      {"backspace", 80, "helo\bp\r", "? help", "help"},
      {"delete", 80, "abc\x7f\x7f\x7fxy\r", "? xy", "xy"},
      {"erase on an empty line", 80, "\b\x7fok\r", "? ok", "ok"},
      {"esc clears", 80, "wrong\x1bright\r", "? right", "right"},
      {"arrow keys are ignored", 80, "a\x1b[Db\x1b[1;5C\x1bOPc\r", "? abc", "abc"},
      {"other control keys are ignored", 80,
       "a\x01\x09\x1a\x1f"
       "b\r",
       "? ab", "ab"},
      // Width 10: "? " and eight typed bytes fill the first row.
      {"wrapped line, backspace over the row break", 10, row10 + "ab\b\b\b\b\bXY\r", "? 0123456X|Y",
       "0123456XY"},
      {"wrapped line, esc over two row breaks", 10,
       row10 + row10 +
           "\x1b"
           "z\r",
       "? z||", "z"},
      {"full row then backspace", 10, "01234567\bZ\r", "? 0123456Z", "0123456Z"},
      {"spaces are kept", 80, " a  b \r", "?  a  b", " a  b "},
      // Escape sequences end at their first byte from '@' to '~', so a DEL inside one is
      // part of it; the Linux console's function keys send ESC [ [ and a letter.
      {"sequences ending in @ and ~", 80, "a\x1b[@b\x1b[2~c\x1b[?1;2~d\r", "? abcd", "abcd"},
      {"DEL inside a sequence", 80, "a\x1b[\x7f,Ab\r", "? ab", "ab"},
      {"Linux console function key", 80, "a\x1b[[Ab\x1b[[Ec\r", "? abc", "abc"},
      {"esc then another key", 80, "ab\x1bxy\r", "? xy", "xy"},
      {"esc then a bracketed key", 80, "ab\x1b\x1b[Ac\r", "? c", "c"},
      {"erase back to the start of the second row", 10, "012345678\b\bZ\r", "? 0123456Z|",
       "0123456Z"},
      // The prompt ends in the last column: the first typed byte starts the next row.
      {"prompt in the last column", 10, "abc\b\b\bZ\r", "12345678?|Z", "Z", 0, "12345678"},
      {"prompt in the last column, esc", 10, "abcdefghijkl\x1bq\r", "12345678?|q|", "q", 0,
       "12345678"},
      {"esc after one byte on the third row", 10, row10 + "abcdefghi\x1bq\r", "? q||", "q"},
      // A terminal that reports no width: the echo wraps at the console's 80 columns.
      {"a terminal of no width", 0, std::string(80, 'w') + "\b\b\bZ\r",
       "? " + std::string(77, 'w') + "Z|", std::string(77, 'w') + "Z"},
      {"full second row then backspace", 10, row10 + "abcdefgh\bZ\r", "? 01234567|89abcdefgZ",
       "0123456789abcdefgZ"},
      {"backspace from the third row to the second", 10, row10 + row10 + "\b\b\bZ\r",
       "? 01234567|890123456Z|", "01234567890123456Z"},
      {"prompt one before the last column", 10, "abc\b\b\bZ\r", "1234567? Z|", "Z", 0, "1234567"},
      {"prompt one before the last column, a full row after it", 10, "abcdefghijk\bZ\r",
       "1234567? a|bcdefghijZ", "abcdefghijZ", 0, "1234567"},
      {"output redirected, backspace over the row break", 10, row10 + "ab\b\b\bZ\r", "012345678Z|",
       "012345678Z", 0, "", true},
      // The input terminal's own width rules the echo, however narrow, not the console's.
      {"output redirected, a terminal of one column", 1, "abc\b\b\bZ\r", "Z||", "Z", 0, "", true},
      {"255 bytes then a bell", 80, full + "xy\r",
       "? " + full.substr(0, 78) + "|" + full.substr(78, 80) + "|" + full.substr(158, 80) + "|" +
           full.substr(238),
       full, 2},
  };
  for (const EditCase& c : cases) {
    FaultHost host;
    host.input_terminal = true;
    host.output_terminal = !c.output_redirected;
    host.columns = c.columns;
    host.standard_input = c.keys;
    support::Console console(host);
    support::Keyboard keyboard(host, console);
    console.Print(c.before);
    console.Print("? ");
    const std::string line = support::ReadEditedLine(keyboard, support::Where::current());
    EXPECT_EQ(ShowBytes(line), ShowBytes(c.line)) << c.name;
    Screen screen(c.columns > 0 ? c.columns : 80);
    screen.Feed((c.output_redirected ? "" : c.before + "? ") + host.terminal_echo);
    EXPECT_EQ(screen.Rows(), c.screen) << c.name << ": " << ShowBytes(host.terminal_echo);
    EXPECT_EQ(screen.bells(), c.bells) << c.name;
  }
}

// Erase keys on an empty line, Esc among them, and an arrow key change nothing: nothing
// is sent to the terminal for them, not even a cursor move.
TEST(KeyboardWaitTest, KeysThatChangeNothingEchoNothing) {
  FaultHost host;
  host.input_terminal = true;
  host.output_terminal = true;
  host.columns = 80;
  host.standard_input = "\b\x7f\x1b\x1b[A\r";
  support::Console console(host);
  support::Keyboard keyboard(host, console);
  console.Print("? ");
  EXPECT_EQ(support::ReadEditedLine(keyboard, support::Where::current()), "");
  EXPECT_EQ(ShowBytes(host.terminal_echo), "");
}

TEST(KeyboardWaitTest, CtrlCBreaksAtATerminal) {
  FaultHost host;
  host.input_terminal = true;
  host.output_terminal = true;
  host.standard_input =
      "abc\x03"
      "def\r";
  const WaitResult result = Wait(host);
  EXPECT_TRUE(result.broke);
  EXPECT_EQ(host.terminal_echo, "abc");
}

// An interrupt breaks off the wait only while it reads: the catching begins with the wait
// and ends with it, also when the wait ends by a break or by the end of the input.
TEST(KeyboardWaitTest, InterruptsAreCaughtOnlyDuringTheWait) {
  class CatchRecordingHost : public FaultHost {
   public:
    std::string catches;
    void CatchInterrupts(bool on) override { catches += on ? "on " : "off "; }
  };
  for (const char* keys : {"line\r", "ab\x03", "no end"}) {
    CatchRecordingHost host;
    host.input_terminal = true;
    host.output_terminal = true;
    host.standard_input = keys;
    Wait(host);
    EXPECT_EQ(host.catches, "on off ") << ShowBytes(keys);
  }
}

// A read of a key that a signal broke off (a stop and continue from job control) with no
// interrupt among them is made again: only an interrupt breaks the read.
TEST(KeyboardTest, AReadBrokenOffWithoutAnInterruptIsMadeAgain) {
  class SignalledHost : public FaultHost {
   public:
    int broken_off = 2;  // the reads a signal breaks off before one gets its byte
    host::Outcome ReadStandardInput(void* buffer, std::size_t count) override {
      if (broken_off > 0) {
        --broken_off;
        return host::Outcome::Failure(EINTR);
      }
      return FaultHost::ReadStandardInput(buffer, count);
    }
  };
  SignalledHost host;
  host.standard_input = "k";
  support::Console console(host);
  support::Keyboard keyboard(host, console);
  char byte = 0;
  EXPECT_NO_THROW(byte = keyboard.ReadByte(support::Where::current()));
  EXPECT_EQ(byte, 'k');
  EXPECT_EQ(host.broken_off, 0);
}

// The key that ends an error stop's wait is read with the rest of its sequence: the reads
// go on while more bytes follow at once, up to eight after the first (a held key repeats
// for ever), and stop at the first read that gets nothing.
TEST(KeyboardTest, TheAnyKeyIsReadWithWhatFollowsIt) {
  class KeyHost : public FaultHost {
   public:
    int reads = 0;
    int bytes_left = 0;  // what the reads get, one byte each; -1: every read fails
    host::Outcome ReadStandardInput(void*, std::size_t) override {
      ++reads;
      if (bytes_left < 0) return host::Outcome::Failure(EIO);
      if (bytes_left == 0) return host::Outcome::Success(0);
      --bytes_left;
      return host::Outcome::Success(1);
    }
    bool WaitForInput(int) override { return true; }  // more always seems to follow
  };
  struct Case {
    const char* name;
    int bytes;
    int reads;
  };
  const Case cases[] = {
      {"a held key", 1000, 9},        {"a sequence of three bytes", 3, 4}, {"one byte", 1, 2},
      {"the end of the input", 0, 1}, {"a failing read", -1, 1},
  };
  for (const Case& c : cases) {
    KeyHost host;
    host.input_terminal = true;
    host.bytes_left = c.bytes;
    support::Console console(host);
    support::Keyboard keyboard(host, console);
    keyboard.TakeAnyKey();
    EXPECT_EQ(host.reads, c.reads) << c.name;
  }
}

TEST(KeyboardWaitTest, TerminalThatHangsUpRaises62) {
  FaultHost host;
  host.input_terminal = true;
  host.standard_input = "abc";
  EXPECT_EQ(Wait(host).error, 62);
}

}  // namespace
}  // namespace morlack::testing
