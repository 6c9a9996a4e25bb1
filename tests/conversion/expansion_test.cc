// The two fields of a directive line, cut at fixed places after the first "$".
#include <gtest/gtest.h>

#include <string>

#include "conversion/expansion.h"
#include "helpers/error_of.h"
#include "helpers/show_bytes.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/text/text.h"

namespace morlack::testing {
namespace {

using conversion::AddressField;
using conversion::NameField;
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
    const Text line(c.line);
    EXPECT_EQ(ShowBytes(AddressField(line).view()), ShowBytes(c.address)) << c.line;
    EXPECT_EQ(ShowBytes(NameField(line).view()), ShowBytes(c.name)) << c.line;
  }
}

TEST(DirectiveFieldsTest, LineWithoutDollarHasNoAddress) {
  EXPECT_EQ(ErrorOf([] { AddressField(Text("%patchfile C000 LOGO.BIN")); }),
            support::kIllegalFunctionCall);
}

TEST(DirectiveFieldsTest, FewerThanFiveCharactersAfterDollarHaveNoName) {
  for (const std::string line : {"%patchfile $C000", "%patchfile $", "%patchfile $C0"}) {
    EXPECT_EQ(ErrorOf([&] { AddressField(Text(line)); }), 0) << line;
    EXPECT_EQ(ErrorOf([&] { NameField(Text(line)); }), support::kIllegalFunctionCall) << line;
  }
}

}  // namespace
}  // namespace morlack::testing
