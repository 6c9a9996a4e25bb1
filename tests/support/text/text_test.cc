// Text values and their checked operations: the failure rules as a table, and the results
// at the edges of each rule; the letter-case rules; the text store's check.
#include "support/text/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "helpers/error_of.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/text/letter_case.h"
#include "support/text/text_store.h"

namespace morlack::testing {
namespace {

using namespace morlack::support;

TEST(TextOperations, FailureRules) {
  const Text abc("ABC");
  struct Case {
    const char* what;
    std::function<void()> action;
    int error;
  };
  const Case kCases[] = {
      {"substring start 0", [&] { Substring(abc, 0, 1); }, kIllegalFunctionCall},
      {"substring count -1", [&] { Substring(abc, 1, -1); }, kIllegalFunctionCall},
      {"substring start past end", [&] { Substring(abc, 10, 1); }, 0},
      {"right part -1", [&] { RightPart(abc, -1); }, kIllegalFunctionCall},
      {"right part past length", [&] { RightPart(abc, 10); }, 0},
      {"blanks -1", [] { Blanks(-1); }, kIllegalFunctionCall},
      {"blanks 0", [] { Blanks(0); }, 0},
      {"blanks 32767", [] { Blanks(32767); }, 0},
      {"blanks 32768", [] { Blanks(32768); }, kIllegalFunctionCall},
      {"text of 32768 bytes", [] { Text(std::string(32768, 'y')); }, kIllegalFunctionCall},
  };
  for (const Case& c : kCases) EXPECT_EQ(ErrorOf(c.action), c.error) << c.what;
}

TEST(TextOperations, ResultsAtTheEdges) {
  const Text abc("ABC");
  EXPECT_EQ(Substring(abc, 2, 10).view(), "BC");
  EXPECT_EQ(Substring(abc, 4, 1).view(), "");
  EXPECT_EQ(Substring(abc, 1, 0).view(), "");
  EXPECT_EQ(RightPart(abc, 2).view(), "BC");
  EXPECT_EQ(RightPart(abc, 3).view(), "ABC");
  EXPECT_EQ(Find(abc, "C"), 3);
  EXPECT_EQ(Find(abc, "c"), 0) << "case-sensitive";
  EXPECT_EQ(Find(Text(), ""), 0) << "an empty subject finds nothing";
  EXPECT_EQ(TrimLeading(Text(" \tA ")).view(), "\tA ");
  EXPECT_EQ(TrimTrailing(Text(" A\t ")).view(), " A\t");
  EXPECT_EQ(TrimTrailing(Text("   ")).view(), "");
  EXPECT_FALSE(Text("A") == Text(std::string("A\0", 2))) << "a NUL byte counts";
}

TEST(TextOperations, ErrorsAreRaisedAtTheCallersPlace) {
  const support::Where where = support::Where::current();
  const std::function<void()> kCalls[] = {
      [&] { Substring(Text("x"), 0, 1, where); },
      [&] { Blanks(-1, where); },
      [&] { Blanks(32768, where); },
  };
  for (const auto& call : kCalls) {
    try {
      call();
      ADD_FAILURE() << "no error raised";
    } catch (const ErrorStop& stop) {
      EXPECT_EQ(stop.place, PlaceOf(where));
    }
  }
}

TEST(LetterCase, OnlyTheAsciiLettersHaveAnUpperCase) {
  EXPECT_EQ(UpperCased("fuzz.bin"), "FUZZ.BIN");
  // The bytes just outside a to z, upper-case letters and the bytes of UTF-8 stay as they are.
  EXPECT_EQ(UpperCased("`{@[AZ\xc3\xa4\xff"), "`{@[AZ\xc3\xa4\xff");
  EXPECT_EQ(UpperCased(""), "");
}

TEST(LetterCase, ComparisonIgnoresOnlyTheCaseOfLetters) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case kCases[] = {
      {"Temp.txt", "tEMP.TXT", true},
      {"temp.txt", "XEMP.TXT", false},  // the first letter counts too
      {"temp.txZ", "TEMP.TXT", false},  // and the last
      {"abc", "ABCD", false},
      {"ABCD", "abc", false},
      {"", "", true},
      {"a{", "A[", false},  // '{' and '[' differ by the same bit as 'a' and 'A'
      {"\xc3\xa4", "\xc3\x84", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

// The first place the pattern is found ignoring letter case; an empty pattern is found at
// the start, of an empty text too.
TEST(LetterCase, SearchIgnoresOnlyTheCaseOfLetters) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    std::size_t found;
  };
  const Case kCases[] = {
      {"  #Include x", "#INCLUDE", 2},
      {"#inc #INCLUDE", "#include", 5},
      {"#includ", "#include", std::string_view::npos},  // the text ends inside it
      {"[", "{", std::string_view::npos},
      {"", "a", std::string_view::npos},
      {"abc", "", 0},
      {"", "", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FindIgnoringCase(c.text, c.pattern), c.found) << c.text << " / " << c.pattern;
  }
}

// The store holds 61,136 bytes: the script name, the line variable, the four bytes of the
// line-end constants, 512 bytes for each open text channel and twice the new line.
TEST(TextStoreTest, ALineFitsUpToTheLastByte) {
  TextStore store(9);  // "PATCH.PAT"
  store.HoldLine(1001);
  const std::size_t left = 61136 - 9 - 1001 - 4 - 2 * 512;
  ASSERT_EQ(left % 2, 0u) << "a line of left / 2 bytes fills the store to its last byte";
  EXPECT_TRUE(store.LineFits(left / 2, 2));
  EXPECT_FALSE(store.LineFits(left / 2 + 1, 2));
  EXPECT_TRUE(store.LineFits(left / 2 + 256, 1)) << "one channel fewer leaves 512 bytes";
  EXPECT_FALSE(store.LineFits(left / 2 + 257, 1));
  store.HoldLine(0);
  EXPECT_TRUE(store.LineFits(left / 2 + 500, 2)) << "the line before is given up";
  EXPECT_FALSE(store.LineFits(left / 2 + 501, 2));
  EXPECT_EQ(ErrorOf([&] { store.CheckLineFits(30100, 2); }), kOutOfStringSpace);
  EXPECT_EQ(ErrorOf([&] { store.CheckLineFits(1000, 2); }), 0);
}

}  // namespace
}  // namespace morlack::testing
