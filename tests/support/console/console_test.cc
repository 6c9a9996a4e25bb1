// Tests of the console: where items break onto a new line, how the column is counted on
// a terminal and on redirected output, and that a failing standard output is survived.
#include "support/console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"

namespace morlack::testing {
namespace {

using support::Console;

struct FittingCase {
  const char* name;
  bool terminal;
  int columns;  // what the terminal reports
  std::vector<std::string> items;
  std::string expected;
};

TEST(ConsoleTest, LineFitting) {
  const std::string name40(40, 'N');
  const std::string name41(41, 'N');
  const std::string long256(256, 'L');
  const std::string long255(255, 'L');
  const std::string row10 = "0123456789";
  const FittingCase cases[] = {
      {"fits exactly in 80",
       false,
       0,
       {"I couldn't find ", std::string(33, 'N'), " are you sure you got it right?"},
       "I couldn't find " + std::string(33, 'N') + " are you sure you got it right?"},
      {"one too many for 80",
       false,
       0,
       {"I couldn't find ", std::string(34, 'N'), " are you sure you got it right?"},
       "I couldn't find " + std::string(34, 'N') + "\r\n are you sure you got it right?"},
      {"long item at the first column never breaks", false, 0, {long256}, long256},
      {"terminal width decides",
       true,
       60,
       {"I couldn't find ", name40, " are you sure you got it right?"},
       "I couldn't find " + name40 + "\r\n are you sure you got it right?"},
      {"wide terminal holds it",
       true,
       100,
       {"I couldn't find ", name41, " are you sure you got it right?"},
       "I couldn't find " + name41 + " are you sure you got it right?"},
      {"redirected output ignores the terminal size",
       false,
       132,
       {std::string(70, 'a'), std::string(11, 'b')},
       std::string(70, 'a') + "\r\n" + std::string(11, 'b')},
      {"unknown terminal size means 80",
       true,
       0,
       {std::string(70, 'a'), std::string(11, 'b')},
       std::string(70, 'a') + "\r\n" + std::string(11, 'b')},
      {"over 255 breaks even on a wide line", true, 1000, {"ab", long256}, "ab\r\n" + long256},
      {"255 fits on a wide line", true, 1000, {"ab", long255}, "ab" + long255},
      // A full row on a terminal waits to wrap: the next item starts on a new line.
      {"full terminal row", true, 10, {row10, "x"}, row10 + "\r\nx"},
      {"terminal one column wide", true, 1, {"a", "b"}, "a\r\nb"},
      // Once wrapped by a later byte, the count goes on in the new row.
      {"wrapped terminal row", true, 10, {row10 + "a", "123456789"}, row10 + "a123456789"},
      {"same bytes redirected",
       false,
       0,
       {std::string(71, 'a'), "123456789x"},
       std::string(71, 'a') + "\r\n123456789x"},
      {"empty item never breaks", false, 0, {std::string(80, 'a'), ""}, std::string(80, 'a')},
  };
  for (const FittingCase& c : cases) {
    FaultHost host;
    host.output_terminal = c.terminal;
    host.columns = c.columns;
    Console console(host);
    for (const std::string& item : c.items) console.Print(item);
    EXPECT_EQ(ShowBytes(host.standard_output), ShowBytes(c.expected)) << c.name;

    // The same items printed together: the same bytes and column, in one write.
    FaultHost together;
    together.output_terminal = c.terminal;
    together.columns = c.columns;
    Console batched(together);
    const std::vector<std::string>& i = c.items;
    ASSERT_LE(i.size(), 3u);
    if (i.size() == 1) batched.Print({i[0]}, true);
    if (i.size() == 2) batched.Print({i[0], i[1]}, true);
    if (i.size() == 3) batched.Print({i[0], i[1], i[2]}, true);
    EXPECT_EQ(ShowBytes(together.standard_output), ShowBytes(c.expected + "\r\n")) << c.name;
    EXPECT_EQ(together.standard_output_writes, 1) << c.name;
    EXPECT_EQ(batched.column(), 1) << c.name;
  }
}

struct ColumnCase {
  bool terminal;
  std::string bytes;
  int column;
};

TEST(ConsoleTest, ColumnCounting) {
  const ColumnCase cases[] = {
      {false, "", 1},
      {false, "abc", 4},
      {false, "a\tb", 10},
      {false, "\t", 9},
      {false, "12345678\t", 17},
      {false, "1234567\t", 9},  // the last column before a tab stop
      {false, "123456789abcdef\t", 17},
      {false, "abc\rde", 3},
      {false, "abc\nde", 3},
      {false, std::string(85, 'x'), 86},  // redirected output has no wrap
      {true, std::string(10, 'x'), 11},   // a full row: the wrap is still pending
      {true, std::string(11, 'x'), 2},
      {true, std::string(10, 'x') + "\r\n", 1},
      {true, std::string(25, 'x'), 6},
      {true, "a\tb", 10},
      {true, "12345678\tx", 11},  // the tab stops at the last column
  };
  for (const ColumnCase& c : cases) {
    FaultHost host;
    host.output_terminal = c.terminal;
    host.columns = 10;
    Console console(host);
    console.WriteRaw(c.bytes);
    EXPECT_EQ(console.column(), c.column) << ShowBytes(c.bytes) << " terminal " << c.terminal;
  }
}

// An item's control bytes (below a blank, and DEL) would act on a terminal: there each
// shows as "?"; the bytes beside them, and redirected output, keep what they are.
TEST(ConsoleTest, ControlBytesShowAsQuestionMarksOnATerminal) {
  const std::string item(
      "\x01"
      "a\x1f ~\x7f\x80\xff\x00",
      9);
  for (const bool terminal : {true, false}) {
    FaultHost host;
    host.output_terminal = terminal;
    host.columns = 80;
    Console console(host);
    console.Print(item);
    const std::string shown = terminal ? std::string("?a? ~?\x80\xff?") : item;
    EXPECT_EQ(ShowBytes(host.standard_output), ShowBytes(shown)) << "terminal " << terminal;
  }
}

TEST(ConsoleTest, LineEndIsCrLf) {
  FaultHost host;
  Console console(host);
  console.Print("done.");
  console.EndLine();
  EXPECT_EQ(ShowBytes(host.standard_output), "done.<CR><LF>");
  EXPECT_EQ(console.column(), 1);
}

// The hook the program sets runs once before every message, with the message's place,
// while none of its bytes are shown yet; plain bytes (the error stop's report) do not run
// it, and a stop it raises leaves the message unshown.
TEST(ConsoleTest, TheHookRunsBeforeEveryMessage) {
  FaultHost host;
  Console console(host);
  console.Print("no hook yet");
  std::vector<std::pair<support::Place, std::string>> calls;  // the place, what was shown
  console.SetBeforeMessage([&](support::Where where) {
    calls.emplace_back(support::PlaceOf(where), host.standard_output);
  });
  host.standard_output.clear();
  const support::Where item = support::Where::current();
  console.Print("item", item);
  console.WriteRaw("raw");
  const support::Where items = support::Where::current();
  console.Print({"a", "b"}, true, items);
  const support::Where line_end = support::Where::current();
  console.EndLine(line_end);
  EXPECT_EQ(calls, (std::vector<std::pair<support::Place, std::string>>{
                       {support::PlaceOf(item), ""},
                       {support::PlaceOf(items), "itemraw"},
                       {support::PlaceOf(line_end), "itemrawab\r\n"}}));

  console.SetBeforeMessage(
      [](support::Where where) { support::RaiseError(support::kDiskFull, where); });
  const int writes = host.standard_output_writes;
  EXPECT_EQ(ErrorOf([&] { console.Print({"shown?"}, true); }), support::kDiskFull);
  EXPECT_EQ(host.standard_output_writes, writes);
  EXPECT_EQ(host.standard_output, "itemrawab\r\n\r\n");
}

TEST(ConsoleTest, FlagsAndWidthAreTakenOnce) {
  FaultHost host;
  host.input_terminal = true;
  host.output_terminal = true;
  host.columns = 40;
  Console console(host);
  host.columns = 132;
  host.output_terminal = false;
  EXPECT_TRUE(console.input_is_terminal());
  EXPECT_TRUE(console.output_is_terminal());
  EXPECT_EQ(console.width(), 40);
}

// A standard output on which every write fails.
class StubbornOutputHost : public FaultHost {
 public:
  int error = 0;
  int calls = 0;

  host::Outcome WriteStandardOutput(const void*, std::size_t) override {
    ++calls;
    return host::Outcome::Failure(error);
  }
};

TEST(ConsoleTest, FailingStandardOutputIsIgnored) {
  for (const int error : {EPIPE, ENOSPC, EBADF, EIO, EAGAIN}) {
    StubbornOutputHost host;
    host.error = error;
    Console console(host);
    console.Print("Writing ");
    console.Print("A.BIN");
    console.EndLine();
    console.WriteRaw("\r\nDisk full\r\n");
    EXPECT_EQ(host.calls, 4) << "errno " << error;  // each write tried once, none retried
    EXPECT_EQ(host.standard_output, "");
    // The column still follows what was meant to be shown.
    EXPECT_EQ(console.column(), 1);
  }
}

}  // namespace
}  // namespace morlack::testing
