// Tests of the keyboard wait: how a typed line is taken as an item, the wait on redirected
// standard input, and the line editor's echo at a terminal (checked on a screen model).
#include "conversion/keyboard_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/input_item.h"
#include "helpers/fault_host.h"
#include "helpers/screen.h"
#include "helpers/show_bytes.h"
#include "support/console.h"
#include "support/error_stop.h"

namespace morlack::testing {
namespace {

using conversion::KeyboardWait;
using conversion::ParseInputItem;

TEST(InputItemTest, Parsing) {
  struct Case {
    std::string line;
    std::string item;
    bool redo;
  };
  const Case cases[] = {
      {"", "", false},
      {"   ", "", false},
      {"abc", "abc", false},
      {"  \t abc  ", "abc", false},
      {"a b\tc", "a b\tc", false},
      {"abc\t", "abc\t", false},  // only blanks are trimmed at the end
      {",", "", true},
      {"a,b", "a", true},
      {"abc ,", "abc", true},
      {"\"a,b\"", "a,b", false},
      {"\"a,b\"   ", "a,b", false},
      {"  \" padded \"", " padded ", false},
      {"\"open to the end ", "open to the end ", false},
      {"\"\"", "", false},
      {"\"a\"b", "a", true},
      {"\"a\",", "a", true},
      {"\"a\"\t", "a", true},  // a tab after the quote is not a blank
      {"a\"b\"", "a\"b\"", false},
      {std::string("a\0b", 3), std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    const conversion::InputItem parsed = ParseInputItem(c.line);
    EXPECT_EQ(ShowBytes(parsed.item), ShowBytes(c.item)) << ShowBytes(c.line);
    EXPECT_EQ(parsed.redo, c.redo) << ShowBytes(c.line);
  }
}

struct WaitResult {
  std::string output;
  std::string line;
  int error = 0;  // the number of an error stop, if one was raised
  bool broke = false;
};

WaitResult Wait(FaultHost& host) {
  WaitResult result;
  support::Console console(host);
  support::Text line;
  try {
    KeyboardWait(host, console, line);
  } catch (const support::ErrorStop& stop) {
    result.error = stop.number;
  } catch (const support::BreakStop&) {
    result.broke = true;
  }
  result.output = host.standard_output;
  result.line = line.bytes();
  return result;
}

TEST(KeyboardWaitTest, RedirectedInput) {
  struct Case {
    std::string input;
    std::string output;
    std::string line;
  };
  const Case cases[] = {
      {"\r", "? <CR><LF>", ""},
      {"\n", "? <CR><LF>", ""},
      {"\r\n", "? <CR><LF>", ""},
      {"hello\r\nmore", "? <CR><LF>", "hello"},
      {"  \"quoted, text\"  \n", "? <CR><LF>", "quoted, text"},
      {"a,b\rok\r", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>", "ok"},
      // The LF of a CR LF pair belongs to the line the CR ended.
      {"a,b\r\nok\r\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>", "ok"},
      // Two LFs, or two CRs, are two lines: the second one is empty.
      {"a,b\n\nok\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>", ""},
      {"a,b\r\rok\r", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>", ""},
      {"\"x\"y\n,\nz\n",
       "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF><CR><LF>Redo from start<CR><LF>"
       "? <CR><LF>",
       "z"},
      // A redirected line has no length limit: what stands after its 255th byte still
      // decides whether the line must be typed again.
      {std::string(300, 'a') + ",b\nok\n", "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>",
       "ok"},
      {"\"" + std::string(300, 'q') + "\" x\nok\n",
       "? <CR><LF><CR><LF>Redo from start<CR><LF>? <CR><LF>", "ok"},
      {std::string(300, 'a') + "   \n", "? <CR><LF>", std::string(300, 'a')},
      // Typed keys are not interpreted when the input is redirected.
      {"ab\x7f\x1b"
       "c\n",
       "? <CR><LF>",
       "ab\x7f\x1b"
       "c"},
  };
  for (const Case& c : cases) {
    FaultHost host;
    host.standard_input = c.input;
    const WaitResult result = Wait(host);
    EXPECT_EQ(result.error, 0) << ShowBytes(c.input);
    EXPECT_EQ(ShowBytes(result.output), c.output) << ShowBytes(c.input);
    EXPECT_EQ(ShowBytes(result.line), ShowBytes(c.line)) << ShowBytes(c.input);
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

TEST(KeyboardWaitTest, ItemOfAnyLengthKeepsWhatTheLineVariableHolds) {
  FaultHost host;
  host.standard_input = std::string(40000, 'x') + "\n";
  const WaitResult result = Wait(host);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.line, std::string(support::Text::kMaxLength, 'x'));
}

TEST(KeyboardWaitTest, EndOfInputIsRaisedAtTheCallersPlace) {
  FaultHost host;
  support::Console console(host);
  support::Text line;
  const support::Where where = support::Where::current();
  try {
    KeyboardWait(host, console, line, where);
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
  support::Text line;
  KeyboardWait(host, console, line);
  EXPECT_EQ(host.standard_output, std::string(79, 'm') + "\r\n? \r\n");
}

// The editor at a terminal: the keys go in as standard input, the echo is fed to a
// screen model after the prompt.
struct EditCase {
  const char* name;
  int columns;
  std::string keys;
  std::string screen;  // the rows up to the cursor's, joined by "|"
  std::string line;
  int bells = 0;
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
       "a\x01\x09\x1a"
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
      {"255 bytes then a bell", 80, full + "xy\r",
       "? " + full.substr(0, 78) + "|" + full.substr(78, 80) + "|" + full.substr(158, 80) + "|" +
           full.substr(238),
       full, 2},
  };
  for (const EditCase& c : cases) {
    FaultHost host;
    host.input_terminal = true;
    host.output_terminal = true;
    host.columns = c.columns;
    host.standard_input = c.keys;
    const WaitResult result = Wait(host);
    EXPECT_EQ(result.error, 0) << c.name;
    EXPECT_EQ(ShowBytes(result.line), ShowBytes(c.line)) << c.name;
    EXPECT_EQ(result.output, "? \r\n") << c.name;
    Screen screen(c.columns);
    screen.Feed("? " + host.terminal_echo);
    EXPECT_EQ(screen.Rows(), c.screen) << c.name << ": " << ShowBytes(host.terminal_echo);
    EXPECT_EQ(screen.bells(), c.bells) << c.name;
  }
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

TEST(KeyboardWaitTest, TerminalThatHangsUpRaises62) {
  FaultHost host;
  host.input_terminal = true;
  host.standard_input = "abc";
  EXPECT_EQ(Wait(host).error, 62);
}

}  // namespace
}  // namespace morlack::testing
