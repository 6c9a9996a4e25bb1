// The command-line text: how the arguments become the script name.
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

TEST(CommandLineTextTest, FollowsTheNameRules) {
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"   "}, ""},
      {{"", ""}, ""},  // joined: one blank only
      {{"my.pat"}, "MY.PAT"},
      {{"  my.pat"}, "MY.PAT"},            // leading blanks skipped
      {{"", "", "my.pat"}, "MY.PAT"},      // empty arguments join into leading blanks
      {{"a.pat", "b"}, "A.PAT B"},         // no splitting into names
      {{"x.pat  "}, "X.PAT  "},            // trailing blanks stay
      {{"\tx"}, "\tX"},                    // a tab is not a blank
      {{"ab\rcd"}, "AB"},                  // cut at the first CR
      {{std::string("ab\0cd", 5)}, "AB"},  // and at the first NUL
      {{"  \rx"}, ""},
      {{"a\nb"}, "A\nB"},  // LF is not a cut
      {{"dir/Sub\\f-1_z.Pat"}, "DIR/SUB\\F-1_Z.PAT"},
      {{"\xe4\xb8\xad.pat"}, "\xe4\xb8\xad.PAT"},  // bytes above 127 unchanged
      {{"--help"}, "--HELP"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + ShowBytes(a) + "]";
    EXPECT_EQ(ShowBytes(conversion::CommandLineText(c.arguments)), ShowBytes(c.text))
        << "arguments " << shown;
  }
}

}  // namespace
}  // namespace morlack::testing
