// The command line: how the arguments become the script name as typed (upper-cased only
// where it is shown), and the --depfile option beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/command_line.h"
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

// An argument that starts with "--depfile=", in any letter case, is the option wherever it
// stands; the last one counts; anything else stays in the script name.
TEST(ReadCommandLineTest, TakesTheDependencyFileOutOfTheScriptName) {
  const struct {
    std::vector<std::string> arguments;
    std::string typed;
    const char* dependency_file;  // nullptr: none
  } cases[] = {
      {{"--depfile=OUT.D"}, "", "OUT.D"},
      {{"--depfile=OUT.D", "game.pat"}, "game.pat", "OUT.D"},
      {{"game.pat", "--depfile=deps/out.d"}, "game.pat", "deps/out.d"},
      {{"my", "--DepFile=a b.d", "game.pat"}, "my game.pat", "a b.d"},
      {{"--depfile=", "x"}, "x", ""},
      {{"--depfile=a=b"}, "", "a=b"},
      {{"--depfile=one", "--depfile=two"}, "", "two"},
      // Not the option: no "=", or something before the dashes.
      {{"--depfile", "x.d"}, "--depfile x.d", nullptr},
      {{" --depfile=x.d"}, "--depfile=x.d", nullptr},
      {{"--help"}, "--help", nullptr},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    const conversion::CommandLine line = conversion::ReadCommandLine(c.arguments);
    EXPECT_EQ(line.typed, c.typed) << shown;
    EXPECT_EQ(line.dependency_file.has_value(), c.dependency_file != nullptr) << shown;
    if (line.dependency_file && c.dependency_file) {
      EXPECT_EQ(*line.dependency_file, c.dependency_file) << shown;
    }
  }
}

}  // namespace
}  // namespace morlack::testing
