// Text values and their checked operations: the failure rules as a table, and the results
// at the edges of each rule.
#include "support/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "helpers/error_of.h"
#include "support/error_numbers.h"
#include "support/error_stop.h"

namespace morlack::testing {
namespace {

using namespace morlack::support;

// Each row runs one operation through ErrorOf and compares the error number it gives, with 0 for a
// call that must succeed. Several rows sit on either side of a limit: codes 0 and 255 pass while
// -1 and 256 fail, and 32767 blanks pass while 32768 fail.
TEST(TextOperations, FailureRules) {
  const Text abc("ABC");
  // Already at the limit, so joining an empty text to it still passes, while the three bytes of
  // abc take it over and must raise an error.
  const Text longest(std::string(Text::kMaxLength, 'x'));
  struct Case {
    const char* what;
    std::function<void()> action;
    int error;
  };
  const Case kCases[] = {
      {"character 0", [] { CharacterFromCode(0); }, 0},
      {"character 255", [] { CharacterFromCode(255); }, 0},
      {"character -1", [] { CharacterFromCode(-1); }, kIllegalFunctionCall},
      {"character 256", [] { CharacterFromCode(256); }, kIllegalFunctionCall},
      {"substring start 0", [&] { Substring(abc, 0, 1); }, kIllegalFunctionCall},
      {"substring count -1", [&] { Substring(abc, 1, -1); }, kIllegalFunctionCall},
      {"substring start past end", [&] { Substring(abc, 10, 1); }, 0},
      {"right part -1", [&] { RightPart(abc, -1); }, kIllegalFunctionCall},
      {"right part past length", [&] { RightPart(abc, 10); }, 0},
      {"blanks -1", [] { Blanks(-1); }, kIllegalFunctionCall},
      {"blanks 32767", [] { Blanks(32767); }, 0},
      {"blanks 32768", [] { Blanks(32768); }, kIllegalFunctionCall},
      {"concatenation at the limit", [&] { Concatenate(longest, Text()); }, 0},
      {"concatenation past the limit", [&] { Concatenate(longest, abc); }, kIllegalFunctionCall},
      {"text of 32768 bytes", [] { Text(std::string(32768, 'y')); }, kIllegalFunctionCall},
      {"code of empty text", [] { CodeOfFirst(Text()); }, kIllegalFunctionCall},
  };
  for (const Case& c : kCases) EXPECT_EQ(ErrorOf(c.action), c.error) << c.what;
}

TEST(TextOperations, ResultsAtTheEdges) {
  const Text abc("ABC");
  // Positions count from 1, so start 2 is the B, and a count of 10 is cut to the two bytes that
  // are left.
  EXPECT_EQ(Substring(abc, 2, 10).view(), "BC");
  EXPECT_EQ(Substring(abc, 4, 1).view(), "");
  EXPECT_EQ(Substring(abc, 1, 0).view(), "");
  EXPECT_EQ(RightPart(abc, 2).view(), "BC");
  EXPECT_EQ(RightPart(abc, 3).view(), "ABC");
  // Because positions start at 1, a result of 0 is free to mean not found.
  EXPECT_EQ(Find(abc, "C"), 3);
  EXPECT_EQ(Find(abc, "c"), 0) << "case-sensitive";
  EXPECT_EQ(Find(Text(), ""), 0) << "an empty subject finds nothing";
  EXPECT_EQ(TrimLeading(Text(" \tA ")).view(), "\tA ");
  EXPECT_EQ(TrimTrailing(Text(" A\t ")).view(), " A\t");
  EXPECT_EQ(TrimTrailing(Text("   ")).view(), "");
  // The byte must be read as unsigned; as a signed char it would give -1.
  EXPECT_EQ(CodeOfFirst(Text("\xff")), 255);
  // The explicit length keeps the NUL; a view made from the literal alone would be empty.
  EXPECT_EQ(CharacterFromCode(0).view(), std::string_view("\0", 1));
  EXPECT_EQ(HexText(0).view(), "0");
  EXPECT_EQ(HexText(0x0AF).view(), "AF");
  EXPECT_EQ(HexText(0xC000).view(), "C000");
  EXPECT_FALSE(Text("A") == Text(std::string("A\0", 2))) << "a NUL byte counts";
}

TEST(TextOperations, ErrorsAreRaisedAtTheCallersPlace) {
  const support::Where where = support::Where::current();
  try {
    Substring(Text("x"), 0, 1, where);
    // Reached only when Substring returns normally; without it the test would pass with nothing
    // raised, since the handler would never run.
    ADD_FAILURE() << "no error raised";
  } catch (const ErrorStop& stop) {
    EXPECT_EQ(stop.place, PlaceOf(where));
  }
}

TEST(FixedTextCells, PadAndCut) {
  FixedText<2> cell;
  EXPECT_EQ(cell.view(), "  ");
  cell.Store("\r");
  EXPECT_EQ(cell.view(), "\r ");
  // Three bytes into a cell of two: the X is dropped and no error is raised.
  cell.Store("\r\nX");
  EXPECT_EQ(cell.view(), "\r\n");
}

}  // namespace
}  // namespace morlack::testing
