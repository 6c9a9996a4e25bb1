// The two fields of a directive line, cut at fixed places after the first "$", and what is
// wrong with the address field.
#include <gtest/gtest.h>

#include <string>

#include "conversion/expansion.h"
#include "helpers/error_of.h"
#include "helpers/show_bytes.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/reasons.h"
#include "support/text/text.h"

namespace morlack::testing {
namespace {

using conversion::AddressMistakeOf;
using conversion::CutDirectiveFields;
using conversion::DirectiveFields;
using support::Text;

struct Case {
  std::string line;
  std::string address;
  std::string name;
};

TEST(DirectiveFieldsTest, CutsByPosition) {
  const Case cases[] = {
      {"%patchfile $C000 LOGO.BIN", "$C000", "LOGO.BIN"},
      {"%patchfile $C000    LOGO.BIN   ", "$C000", "LOGO.BIN"},
      {"%patchfileXY $0801 a b.bin", "$0801", "a b.bin"},
      {"go %patchfile $1000 f here", "$1000", "f here"},
      // The first "$" is the one used, also before the directive word.
      {"$1234 x %patchfile $5678 y", "$1234", "x %patchfile $5678 y"},
      // A short address pulls the name's first characters into its field.
      {"%patchfile $C0 LOGO.BIN", "$C0 L", "GO.BIN"},
      {"%patchfile $C0  NAME", "$C0", "AME"},
      // The separator is any one character; a TAB beyond it stays in the name.
      {"%patchfile $C000\tLOGO.BIN", "$C000", "LOGO.BIN"},
      {"%patchfile $C000 \tLOGO.BIN", "$C000", "\tLOGO.BIN"},
      {"%patchfile $C000 LOGO.BIN\t", "$C000", "LOGO.BIN\t"},
      // Exactly five characters after the "$": the name is empty.
      {"%patchfile $C000 ", "$C000", ""},
      {"%patchfile $C000      ", "$C000", ""},
  };
  for (const Case& c : cases) {
    const DirectiveFields fields = CutDirectiveFields(Text(c.line));
    EXPECT_EQ(ShowBytes(fields.address.view()), ShowBytes(c.address)) << c.line;
    ASSERT_TRUE(fields.name.has_value()) << c.line;
    EXPECT_EQ(ShowBytes(fields.name->view()), ShowBytes(c.name)) << c.line;
  }
}

TEST(DirectiveFieldsTest, LineWithoutDollarHasNoAddress) {
  const support::ErrorStop stop =
      StopOf([] { CutDirectiveFields(Text("%patchfile C000 LOGO.BIN")); });
  EXPECT_EQ(stop.number, support::kIllegalFunctionCall);
  EXPECT_EQ(stop.cause, support::kCauseNoAddress);
}

TEST(DirectiveFieldsTest, FewerThanFiveCharactersAfterDollarHaveNoName) {
  const Case cases[] = {
      {"%patchfile $C000", "$C000", ""},
      {"%patchfile $", "$", ""},
      {"%patchfile $C0", "$C0", ""},
  };
  for (const Case& c : cases) {
    DirectiveFields fields;
    EXPECT_EQ(ErrorOf([&] { fields = CutDirectiveFields(Text(c.line)); }), 0) << c.line;
    EXPECT_EQ(ShowBytes(fields.address.view()), ShowBytes(c.address)) << c.line;
    EXPECT_FALSE(fields.name.has_value()) << c.line;
  }
}

// An address is four hex digits, in either case, and a blank or tab; the mistake says what
// went into the listing and what was skipped.
TEST(DirectiveFieldsTest, AddressFaults) {
  struct MistakeCase {
    std::string line;
    const char* mistake;  // "" for none; else shorter/not_hex, the address taken, the skipped
  };
  const MistakeCase cases[] = {
      {"%patchfile $C000 A.BIN", ""},
      {"%patchfile $c0de A.BIN", ""},
      {"%patchfile $C000\tA.BIN", ""},
      {"%patchfile $12345 A.BIN", "hex $1234 5"},
      {"%patchfile $C0G0 A.BIN", "not-hex $C0G0"},
      {"%patchfile $c0g0 A.BIN", "not-hex $c0g0"},
      // The first and last digit of each range are digits; the bytes beside them are not.
      {"%patchfile $09AF A.BIN", ""},
      {"%patchfile $af9F A.BIN", ""},
      {"%patchfile $/000 A.BIN", "not-hex $/000"},
      {"%patchfile $:000 A.BIN", "not-hex $:000"},
      {"%patchfile $@000 A.BIN", "not-hex $@000"},
      {"%patchfile $G000 A.BIN", "not-hex $G000"},
      {"%patchfile $`000 A.BIN", "not-hex $`000"},
      {"%patchfile $g000 A.BIN", "not-hex $g000"},
      {"%patchfile $AB F4.BIN", "shorter $AB F 4"},
      {"%patchfile $AB\tF4.BIN", "shorter $AB<TAB>F 4"},
      {"%patchfile $C000LOGO.BIN", "hex $C000 L"},
      {"%patchfile $ABCD\x01NAME", "hex $ABCD <01>"},
  };
  for (const MistakeCase& c : cases) {
    const auto mistake = AddressMistakeOf(CutDirectiveFields(Text(c.line)));
    std::string shown;
    if (mistake) {
      shown = mistake->shorter ? "shorter " : mistake->not_hex ? "not-hex " : "hex ";
      shown += ShowBytes(mistake->taken);
      if (mistake->skipped) shown += " " + ShowBytes(std::string(1, *mistake->skipped));
    }
    EXPECT_EQ(shown, c.mistake) << ShowBytes(c.line);
  }
  // With no name field there is nothing to say of the address: the stop says it. Four
  // characters after the "$" are still no name field.
  for (const char* line : {"%patchfile $C0", "%patchfile $C000"}) {
    EXPECT_FALSE(AddressMistakeOf(CutDirectiveFields(Text(line))).has_value()) << line;
  }
}

}  // namespace
}  // namespace morlack::testing
