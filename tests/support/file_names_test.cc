// File names: the rules as a table of names and outcomes, then the lookup that settles
// letter case on a real folder.
#include "support/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
#include "support/error_numbers.h"

namespace morlack::testing {
namespace {

using support::FullName;
using support::NameUse;

// The full name as one string: base, then the components still to be looked up.
std::string Show(const FullName& full) {
  // The base must not be empty when components follow, since back() needs a character to look at.
  // A base of "/" already ends in the separator, so "/" with "x" and "y" gives "/x/y" and not
  // "//x/y".
  std::string out = full.base;
  for (const std::string& c : full.components) {
    if (out.back() != '/') out.push_back('/');
    out += c;
  }
  return out;
}

// One row of the rules table. The name is a std::string so that a row can hold a zero byte inside
// it, as the three bytes of "a\0b" do; a plain C string would end at the "a".
struct NameCase {
  std::string name;
  NameUse use;
  int error;             // 0: the name passes
  std::string expected;  // the full name when it passes
  // Rows that leave this out expect a plain name, so a name wrongly taken for a pattern fails its
  // row too.
  bool pattern = false;
};

// The rules are checked on text alone: parsing and joining are given no host, so no name in the
// table has to exist on the disk.
TEST(FileNameRules, NamesAndOutcomes) {
  // The directory has three components, which fixes how far ".." can climb: "../../../x" uses up
  // all three and gives "/x", while a fourth ".." has nothing left to take and makes the name bad.
  const host::NameStart kStart = {"/", "home/User/work"};
  const std::string kLong(256, 'a');
  const std::string kMax(255, 'a');
  std::string kDeep;  // sixteen components of 255 bytes: exactly 4,096 bytes
  // Each round adds a slash and 255 bytes, so 16 * 256 = 4,096. The result starts with a slash, so
  // the start directory adds nothing to its length, and "/x" after it makes 4,098, past the limit.
  for (int i = 0; i < 16; ++i) kDeep += "/" + kMax;
  const NameCase kCases[] = {
      {"Temp.txt", NameUse::kOpen, 0, "/home/User/work/Temp.txt"},
      {"a\\b/c", NameUse::kOpen, 0, "/home/User/work/a/b/c"},
      {"\\x\\y", NameUse::kOpen, 0, "/x/y"},
      {"/x//y/", NameUse::kOpen, 0, "/x/y"},
      {"C:\\x", NameUse::kOpen, 0, "/x"},
      {"c:x", NameUse::kOpen, 0, "/home/User/work/x"},
      {"C:", NameUse::kOpen, 0, "/home/User/work"},
      {"1:x", NameUse::kOpen, support::kDeviceUnavailable, ""},
      {"", NameUse::kOpen, support::kBadFileNameOrNumber, ""},
      {"", NameUse::kDelete, support::kFileNotFound, ""},
      // "." dropped, ".." takes the component before it, from the name or the directory.
      {"./a/./b", NameUse::kOpen, 0, "/home/User/work/a/b"},
      {"a/../b", NameUse::kOpen, 0, "/home/User/work/b"},
      {"../../../x", NameUse::kOpen, 0, "/x"},
      {"../../../../x", NameUse::kOpen, support::kBadFileName, ""},
      {"/..", NameUse::kOpen, support::kBadFileName, ""},
      // No 8.3 rules: long parts, many dots, leading dots are names like any other.
      {"averylongname.text.backup", NameUse::kOpen, 0, "/home/User/work/averylongname.text.backup"},
      {".hidden", NameUse::kOpen, 0, "/home/User/work/.hidden"},
      {"...", NameUse::kOpen, 0, "/home/User/work/..."},
      {"with blank ", NameUse::kOpen, 0, "/home/User/work/with blank "},
      {"\x80\xff", NameUse::kOpen, 0, "/home/User/work/\x80\xff"},
      // Bad bytes; a colon anywhere but after the drive letter.
      {"a\"b", NameUse::kOpen, support::kBadFileName, ""},
      {"a+b", NameUse::kOpen, support::kBadFileName, ""},
      {"a,b", NameUse::kOpen, support::kBadFileName, ""},
      {"ab:c", NameUse::kOpen, support::kBadFileName, ""},
      {"C::x", NameUse::kOpen, support::kBadFileName, ""},
      {"a;b", NameUse::kOpen, support::kBadFileName, ""},
      {"a<b", NameUse::kOpen, support::kBadFileName, ""},
      {"a=b", NameUse::kOpen, support::kBadFileName, ""},
      {"a>b", NameUse::kOpen, support::kBadFileName, ""},
      {"a[b", NameUse::kOpen, support::kBadFileName, ""},
      {"a]b", NameUse::kOpen, support::kBadFileName, ""},
      {"a|b", NameUse::kOpen, support::kBadFileName, ""},
      {"a\tb", NameUse::kOpen, support::kBadFileName, ""},
      {std::string("a\0b", 3), NameUse::kOpen, support::kBadFileName, ""},
      {"a\x1f", NameUse::kDelete, support::kBadFileName, ""},
      // Patterns: only in the last component, and only for delete.
      {"*.txt", NameUse::kDelete, 0, "/home/User/work/*.txt", true},
      {"d/te?p.*", NameUse::kDelete, 0, "/home/User/work/d/te?p.*", true},
      {"*.txt", NameUse::kOpen, support::kBadFileName, ""},
      {"a?", NameUse::kOpen, support::kBadFileName, ""},
      {"d*/x", NameUse::kDelete, support::kBadFileName, ""},
      {"d*/", NameUse::kDelete, support::kBadFileName, ""},
      // Lengths: a component of 255 bytes passes, 256 do not; the whole path at most 4,096.
      {kMax, NameUse::kOpen, 0, "/home/User/work/" + kMax},
      {kLong, NameUse::kOpen, support::kBadFileName, ""},
      {kDeep, NameUse::kOpen, 0, kDeep},
      {kDeep + "/x", NameUse::kOpen, support::kBadFileName, ""},
      // Device names, open only: none can be opened on this host.
      {"KYBD:", NameUse::kOpen, support::kBadFileMode, ""},
      {"scrn:", NameUse::kOpen, support::kBadFileMode, ""},
      {"Cons:x", NameUse::kOpen, support::kBadFileMode, ""},
      {"COM1:9600,N,8,1", NameUse::kOpen, support::kBadFileMode, ""},
      {"com2:", NameUse::kOpen, support::kBadFileMode, ""},
      {"LPT1:", NameUse::kOpen, support::kBadFileMode, ""},
      {"lpt2:", NameUse::kOpen, support::kBadFileMode, ""},
      {"LPT3:", NameUse::kOpen, support::kBadFileMode, ""},
      {"pipe:", NameUse::kOpen, support::kDeviceUnavailable, ""},
      {"KYBD", NameUse::kOpen, 0, "/home/User/work/KYBD"},
      {"LPT4:", NameUse::kOpen, support::kBadFileName, ""},
      {"KYBD:", NameUse::kDelete, support::kBadFileName, ""},
  };
  for (const NameCase& c : kCases) {
    // Cut for the trace only, so that a failing row does not print 4,096 bytes; the full name is
    // what gets parsed.
    const std::string shown = c.name.size() > 60 ? c.name.substr(0, 60) + "..." : c.name;
    // The use belongs in the trace because the same name can stand in two rows with different
    // outcomes: "" is a bad name or number at an open but a missing file at a delete.
    SCOPED_TRACE("name \"" + shown + "\"" + (c.use == NameUse::kOpen ? " (open)" : " (delete)"));
    // An error found while parsing has to come through the join unchanged, as the error of the
    // joined name is the one compared.
    const FullName full = support::JoinWithDirectory(support::ParseFileName(c.name, c.use), kStart);
    EXPECT_EQ(full.error, c.error);
    // A refused name promises nothing about its other fields, so they are compared only where the
    // row expects a pass.
    if (c.error == 0) {
      EXPECT_EQ(Show(full), c.expected);
      EXPECT_EQ(full.pattern, c.pattern);
    }
  }
}

TEST(FileNameRules, PatternMatchingIgnoresCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A pattern must cover the whole name: "*.txt" fails on "temp.txt.bak" because nothing takes
  // ".bak". "*" may take nothing, "?" takes exactly one character, and the dot in "*.*" must
  // really be there. In "aXbYbZc" the second "*" of "a*b*c" can take "YbZ", so a matcher must not
  // give up when the first "b" is not followed by "c".
  const Case kCases[] = {
      {"*", "anything", true},
      {"*.txt", "TEMP.TXT", true},
      {"*.txt", "temp.txt.bak", false},
      {"t?mp.*", "Temp.txt", true},
      {"t?mp.*", "tmp.txt", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"?", "", false},
      {"*", "", true},
      {"temp.txt", "TEMP.TXT", true},
      {"*.*", "noext", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(support::MatchesPattern(c.pattern, c.name), c.matches)
        << c.pattern << " against " << c.name;
  }
}

class FileNameLookup : public ::testing::Test {
 protected:
  // Runs parse, join and lookup with the test's folder as the current directory, without asking
  // the host for one or changing that of the process.
  support::ResolvedName Look(const std::string& name, NameUse use = NameUse::kOpen) {
    const support::ParsedName parsed = support::ParseFileName(name, use);
    // The start is given as a root and the rest without its leading slash, so "/tmp/d" becomes "/"
    // and "tmp/d".
    const host::NameStart start = {"/", dir_.path().substr(1)};
    return support::LookUp(host_, support::JoinWithDirectory(parsed, start));
  }

  // Googletest builds a new fixture for each test, so a fault set here ends with the test that set
  // it.
  FaultHost host_;
  TempDir dir_;
};

TEST_F(FileNameLookup, EachComponentIsFoundIgnoringCase) {
  ASSERT_EQ(::mkdir((dir_ / "Sub").c_str(), 0755), 0);
  dir_.Write("Sub/Data.Bin", "x");
  // Folder and file both differ in case from what is stored, and the path must come back in the
  // stored spelling, not the one asked for.
  const support::ResolvedName found = Look("sub\\DATA.bin");
  ASSERT_EQ(found.error, 0);
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.path(), dir_ / "Sub/Data.Bin");
}

// Capitals sort before small letters in ASCII, so "TEMP.TXT" comes before "Temp.txt" and
// "temp.txt". It is written last, so order of creation cannot explain the result. The folder must
// tell letter case apart, or the three writes would land in one file.
TEST_F(FileNameLookup, FirstMatchInByteOrderWins) {
  dir_.Write("temp.txt", "lower");
  dir_.Write("Temp.txt", "mixed");
  dir_.Write("TEMP.TXT", "upper");
  EXPECT_EQ(Look("tEmP.tXt").path(), dir_ / "TEMP.TXT");
}

// A missing last component is no error, since an open may be about to create it; the path then
// tells where the new file would go.
TEST_F(FileNameLookup, MissingLastComponentIsUpperCased) {
  const support::ResolvedName created = Look("Temp.txt");
  ASSERT_EQ(created.error, 0);
  EXPECT_FALSE(created.exists);
  EXPECT_EQ(created.path(), dir_ / "TEMP.TXT");
}

TEST_F(FileNameLookup, DirectoriesOnTheWayMustExist) {
  dir_.Write("plain", "x");
  EXPECT_EQ(Look("missing/x").error, support::kPathNotFound);
  EXPECT_EQ(Look("plain/x").error, support::kPathNotFound);
  // The rules drop a closing slash from the full name, yet it still counts here: the last
  // component must then be a folder. So "missing/" is an error where a plain missing name is not.
  EXPECT_EQ(Look("plain/").error, support::kPathNotFound);
  EXPECT_EQ(Look("missing/").error, support::kPathNotFound);
}

// The folder is empty, so a pattern passes even with nothing to match; the lookup settles the
// directory and hands the last component on as typed.
TEST_F(FileNameLookup, PatternIsLeftForTheCaller) {
  const support::ResolvedName pattern = Look("*.TXT", NameUse::kDelete);
  ASSERT_EQ(pattern.error, 0);
  EXPECT_TRUE(pattern.pattern);
  EXPECT_EQ(pattern.directory, dir_.path());
  EXPECT_EQ(pattern.last, "*.TXT");
}

TEST_F(FileNameLookup, RelativeNamesFollowTheCurrentDirectory) {
  host_.FailCall(CallKind::kCurrentDirectory, 1, ENOENT);
  // Look supplies its own start directory, so this goes through PrepareFileName, which asks the
  // host and meets the fault.
  EXPECT_EQ(support::PrepareFileName(host_, "x", NameUse::kOpen).error,
            support::kDeviceUnavailable);
  // An absolute name needs no current directory.
  EXPECT_EQ(support::PrepareFileName(host_, "/x", NameUse::kOpen).error, 0);
}

TEST_F(FileNameLookup, OnlyTheDrivesOfTheHostExist) {
  // This host has the one drive C; a missing drive is reported before a bad rest of the name.
  EXPECT_EQ(support::PrepareFileName(host_, "D:\\x", NameUse::kOpen).error,
            support::kDeviceUnavailable);
  EXPECT_EQ(support::PrepareFileName(host_, "a:x", NameUse::kDelete).error,
            support::kDeviceUnavailable);
  // Both the drive and the "<" are wrong here, and the drive decides; the same rest on drive C
  // below gives the bad name.
  EXPECT_EQ(support::PrepareFileName(host_, "D:a<b", NameUse::kOpen).error,
            support::kDeviceUnavailable);
  EXPECT_EQ(support::PrepareFileName(host_, "c:a<b", NameUse::kOpen).error, support::kBadFileName);
  EXPECT_EQ(support::PrepareFileName(host_, "C:\\x", NameUse::kOpen).base, "/");
}

}  // namespace
}  // namespace morlack::testing
