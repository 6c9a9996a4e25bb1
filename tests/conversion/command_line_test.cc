// The command line as typed: how the arguments become the script name (upper-cased
// only where it is shown).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/driver.h"
#include "helpers/show_bytes.h"

namespace morlack::testing {
namespace {

struct Case {
  std::vector<std::string> arguments;
  std::string text;
};

TEST(CommandLineAsTypedTest, FollowsTheNameRules) {
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"   "}, ""},
      {{"", ""}, ""},  // joined: one blank only
      {{"my.pat"}, "my.pat"},
      {{"  my.pat"}, "my.pat"},            // leading blanks skipped
      {{"", "", "my.pat"}, "my.pat"},      // empty arguments join into leading blanks
      {{"a.pat", "b"}, "a.pat b"},         // no splitting into names
      {{"x.pat  "}, "x.pat  "},            // trailing blanks stay
      {{"\tx"}, "\tx"},                    // a tab is not a blank
      {{"ab\rcd"}, "ab"},                  // cut at the first CR
      {{std::string("ab\0cd", 5)}, "ab"},  // and at the first NUL
      {{"  \rx"}, ""},
      {{"a\nb"}, "a\nb"},  // LF is not a cut
      {{"dir/Sub\\f-1_z.Pat"}, "dir/Sub\\f-1_z.Pat"},
      {{"\xe4\xb8\xad.pat"}, "\xe4\xb8\xad.pat"},  // bytes above 127 unchanged
      {{"--help"}, "--help"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + ShowBytes(a) + "]";
    EXPECT_EQ(ShowBytes(conversion::CommandLineAsTyped(c.arguments)), ShowBytes(c.text))
        << "arguments " << shown;
  }
}

}  // namespace
}  // namespace morlack::testing
