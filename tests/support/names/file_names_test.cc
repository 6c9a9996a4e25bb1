// File names: the rules as a table of names and outcomes, then the lookup that settles
// letter case on a real folder.
#include "support/names/file_names.h"
#include "support/names/name_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/text/letter_case.h"

namespace morlack::testing {
namespace {

using support::FullName;

// The full name as one string: base, then the components still to be looked up.
std::string Show(const FullName& full) {
  std::string out = full.base;
  for (const std::string& c : full.components) {
    if (out.back() != '/') out.push_back('/');
    out += c;
  }
  return out;
}

struct NameCase {
  std::string name;
  int error_number;      // 0: the name passes
  std::string expected;  // the full name when it passes
};

TEST(FileNameRules, NamesAndOutcomes) {
  const std::string kCurrent = "home/User/work";  // below the root "/"
  const std::string kLong(256, 'a');
  const std::string kMax(255, 'a');
  std::string kDeep;  // sixteen components of 255 bytes: exactly 4,096 bytes
  for (int i = 0; i < 16; ++i) kDeep += "/" + kMax;
  // Relative names that make the whole path, "/home/User/work" before them, 4,096 and
  // 4,097 bytes long.
  std::string kRelative;
  for (int i = 0; i < 15; ++i) kRelative += kMax + "/";
  const std::string kRelative4096 = kRelative + std::string(240, 'r');
  const std::string kRelative4097 = kRelative + std::string(241, 'r');
  const NameCase kCases[] = {
      {"Temp.txt", 0, "/home/User/work/Temp.txt"},
      {"a\\b/c", 0, "/home/User/work/a/b/c"},
      {"\\x\\y", 0, "/x/y"},
      {"/x//y/", 0, "/x/y"},
      {"C:\\x", 0, "/x"},
      {"c:x", 0, "/home/User/work/x"},
      {"C:", 0, "/home/User/work"},
      {"1:x", support::kDeviceUnavailable, ""},
      {"", support::kBadFileNameOrNumber, ""},
      // "." dropped, ".." takes the component before it, from the name or the directory.
      {"./a/./b", 0, "/home/User/work/a/b"},
      {"a/../b", 0, "/home/User/work/b"},
      {"../../../x", 0, "/x"},
      {"../../../../x", support::kBadFileName, ""},
      {"/..", support::kBadFileName, ""},
      // No 8.3 rules: long parts, many dots, leading dots are names like any other.
      {"averylongname.text.backup", 0, "/home/User/work/averylongname.text.backup"},
      {".hidden", 0, "/home/User/work/.hidden"},
      {"...", 0, "/home/User/work/..."},
      {"with blank ", 0, "/home/User/work/with blank "},
      {"\x80\xff", 0, "/home/User/work/\x80\xff"},
      // Bad bytes; a colon anywhere but after the drive letter.
      {"a\"b", support::kBadFileName, ""},
      {"a+b", support::kBadFileName, ""},
      {"a,b", support::kBadFileName, ""},
      {"ab:c", support::kBadFileName, ""},
      {":x", support::kBadFileName, ""},
      {"C::x", support::kBadFileName, ""},
      {"a;b", support::kBadFileName, ""},
      {"a<b", support::kBadFileName, ""},
      {"a=b", support::kBadFileName, ""},
      {"a>b", support::kBadFileName, ""},
      {"a[b", support::kBadFileName, ""},
      {"a]b", support::kBadFileName, ""},
      {"a|b", support::kBadFileName, ""},
      {"a\tb", support::kBadFileName, ""},
      {std::string("a\0b", 3), support::kBadFileName, ""},
      {"a\x1f", support::kBadFileName, ""},
      // "*" and "?" nowhere.
      {"*.txt", support::kBadFileName, ""},
      {"a?", support::kBadFileName, ""},
      {"d*/x", support::kBadFileName, ""},
      {"d*/", support::kBadFileName, ""},
      // Lengths: a component of 255 bytes passes, 256 do not; the whole path at most 4,096.
      {kMax, 0, "/home/User/work/" + kMax},
      {kLong, support::kBadFileName, ""},
      {kDeep, 0, kDeep},
      {kDeep + "/x", support::kBadFileName, ""},
      {kRelative4096, 0, "/home/User/work/" + kRelative4096},
      {kRelative4097, support::kBadFileName, ""},
      // Device names: none can be opened on this host.
      {"KYBD:", support::kBadFileMode, ""},
      {"scrn:", support::kBadFileMode, ""},
      {"Cons:x", support::kBadFileMode, ""},
      {"COM1:9600,N,8,1", support::kBadFileMode, ""},
      {"com2:", support::kBadFileMode, ""},
      {"LPT1:", support::kBadFileMode, ""},
      {"lpt2:", support::kBadFileMode, ""},
      {"LPT3:", support::kBadFileMode, ""},
      {"pipe:", support::kDeviceUnavailable, ""},
      {"KYBD", 0, "/home/User/work/KYBD"},
      {"LPT4:", support::kBadFileName, ""},
  };
  for (const NameCase& c : kCases) {
    const std::string shown = c.name.size() > 60 ? c.name.substr(0, 60) + "..." : c.name;
    SCOPED_TRACE("name \"" + shown + "\"");
    const FullName full = support::JoinWithDirectory(support::ParseFileName(c.name), "/", kCurrent);
    EXPECT_EQ(full.error_number, c.error_number);
    if (c.error_number == 0) {
      EXPECT_EQ(Show(full), c.expected);
    }
  }
}

// Every letter from A to Z names a drive, in either case; whether it exists is the host's
// to say. The bytes just outside the letters name none.
TEST(FileNameRules, EveryLetterIsADriveLetter) {
  for (const char* name : {"A:x", "a:x", "Z:x", "z:"}) {
    SCOPED_TRACE(name);
    const support::ParsedName parsed = support::ParseFileName(name);
    EXPECT_EQ(parsed.error_number, 0);
    EXPECT_EQ(parsed.drive, support::UpperCaseByte(name[0]));
  }
  for (const char* name : {"@:x", "[:x", "`:x", "{:x"}) {
    EXPECT_EQ(support::ParseFileName(name).error_number, support::kDeviceUnavailable) << name;
  }
}

// The rules read a name only within its bytes. Each name is given as the start of a longer
// text whose next byte would make another name of it (a drive's or a device's colon, a
// separator), and as a heap block of exactly its size, past which the address sanitizer
// reports any read: the outcome is the same as for the name alone.
TEST(FileNameRules, OnlyTheNamesOwnBytesAreRead) {
  const std::string kNames[] = {"A",    "C:",    "C:x", ":",   ":x",  "LPT1", "KYBD",
                                "pipe", "LPT1:", "ab",  "a/b", "a\\", "ab:",  ".."};
  for (const std::string& name : kNames) {
    SCOPED_TRACE("name \"" + name + "\"");
    const support::ParsedName alone = support::ParseFileName(name);
    const int device_alone = support::DeviceNameError(name);
    const auto expect_as_alone = [&](std::string_view given, const std::string& how) {
      const support::ParsedName parsed = support::ParseFileName(given);
      EXPECT_EQ(parsed.error_number, alone.error_number) << how;
      EXPECT_EQ(parsed.drive, alone.drive) << how;
      EXPECT_EQ(parsed.relative, alone.relative) << how;
      EXPECT_EQ(parsed.trailing_separator, alone.trailing_separator) << how;
      EXPECT_EQ(parsed.components, alone.components) << how;
      EXPECT_EQ(support::DeviceNameError(given), device_alone) << how;
    };
    for (const char next : {':', '/', '\\', 'x'}) {
      const std::string longer = name + next;
      expect_as_alone(std::string_view(longer).substr(0, name.size()),
                      std::string("followed by ") + next);
    }
    const std::unique_ptr<char[]> exact(new char[name.size()]);
    std::memcpy(exact.get(), name.data(), name.size());
    expect_as_alone(std::string_view(exact.get(), name.size()), "in a block of its size");
  }
}

// In the root folder itself a relative ".." has nowhere to go, as from anywhere else.
TEST(FileNameRules, NothingIsAboveTheRootFolder) {
  EXPECT_EQ(support::JoinWithDirectory(support::ParseFileName("../x"), "/", "").error_number,
            support::kBadFileName);
  const FullName inside = support::JoinWithDirectory(support::ParseFileName("x"), "/", "");
  EXPECT_EQ(inside.error_number, 0);
  EXPECT_EQ(Show(inside), "/x");
}

// The name spelled back as it was given, each remaining component as the lookup found it
// (here: upper-cased): "." and a leading ".." stay, a component that a later ".." takes back
// goes with it, and a drive stays only where host paths hold drives.
TEST(FileNameRules, NameAsFoundIsTheNameAsGivenSpelledAsFound) {
  const struct {
    const char* name;
    const char* root;
    const char* as_found;
  } cases[] = {
      {"logo.bin", "/", "LOGO.BIN"},
      {"sub\\data.bin", "/", "SUB/DATA.BIN"},
      {"./sub/./data.bin", "/", "./SUB/./DATA.BIN"},
      {"../common/x.bin", "/", "../COMMON/X.BIN"},
      {"gone/../x.bin", "/", "X.BIN"},
      {"a/./../b/x", "/", "B/X"},
      {"/abs//x.bin", "/", "/ABS/X.BIN"},
      {"c:x.bin", "/", "X.BIN"},
      {"C:\\x.bin", "/", "/X.BIN"},
      {"d:x.bin", "D:/", "D:X.BIN"},
      {"C:\\games\\x.bin", "C:/", "C:/GAMES/X.BIN"},
      {"\\x.bin", "C:/", "/X.BIN"},
      // From the run's folder (no root, and no path of the folder, as the POSIX host gives
      // it): a leading ".." stays a component of its own, spelled as it stands.
      {"../common/x.bin", "", "../COMMON/X.BIN"},
      {"../../x.bin", "", "../../X.BIN"},
      {"gone/../../x.bin", "", "../X.BIN"},
  };
  for (const auto& c : cases) {
    const std::string_view current = *c.root == '\0' ? "" : "home/work";
    const FullName full =
        support::JoinWithDirectory(support::ParseFileName(c.name), c.root, current);
    ASSERT_EQ(full.error_number, 0) << c.name;
    std::vector<std::string> spellings;
    for (const std::string& component : full.components) {
      spellings.push_back(support::UpperCased(component));
    }
    EXPECT_EQ(support::NameAsFound(full, spellings), c.as_found) << c.name;
  }
}

class FileNameLookup : public ::testing::Test {
 protected:
  support::ResolvedName Look(const std::string& name) {
    const support::ParsedName parsed = support::ParseFileName(name);
    return support::LookUp(host_, support::JoinWithDirectory(parsed, "/", dir_.path().substr(1)));
  }

  FaultHost host_;
  TempDir dir_;
};

TEST_F(FileNameLookup, EachComponentIsFoundIgnoringCase) {
  ASSERT_EQ(::mkdir((dir_ / "Sub").c_str(), 0755), 0);
  dir_.Write("Sub/Data.Bin", "x");
  const support::ResolvedName found = Look("sub\\DATA.bin");
  ASSERT_EQ(found.error_number, 0);
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.path(), dir_ / "Sub/Data.Bin");
}

// What a lookup reports of each component is the entry it found, or as given where the
// file system matches names itself, and the missing last one upper-cased.
TEST_F(FileNameLookup, ReportsTheSpellingFoundOfEachComponent) {
  ASSERT_EQ(::mkdir((dir_ / "Sub").c_str(), 0755), 0);
  dir_.Write("Sub/Data.Bin", "x");
  EXPECT_EQ(Look("SUB/data.bin").spellings, (std::vector<std::string>{"Sub", "Data.Bin"}));
  EXPECT_EQ(Look("sub/new.bin").spellings, (std::vector<std::string>{"Sub", "NEW.BIN"}));
  const support::FoundFile found = support::FindFile(
      host_, support::PrepareFileName(host_, dir_.path() + "/./sub/../SUB/data.bin"),
      support::FileOperation::kOpenBinary);
  EXPECT_EQ(found.name_as_found, dir_.path() + "/./Sub/Data.Bin");
}

TEST_F(FileNameLookup, FirstMatchInByteOrderWins) {
  dir_.Write("temp.txt", "lower");
  dir_.Write("Temp.txt", "mixed");
  dir_.Write("TEMP.TXT", "upper");
  EXPECT_EQ(Look("tEmP.tXt").path(), dir_ / "TEMP.TXT");
}

TEST_F(FileNameLookup, MissingLastComponentIsUpperCased) {
  const support::ResolvedName created = Look("Temp.txt");
  ASSERT_EQ(created.error_number, 0);
  EXPECT_FALSE(created.exists);
  EXPECT_EQ(created.path(), dir_ / "TEMP.TXT");
}

TEST_F(FileNameLookup, DirectoriesOnTheWayMustExist) {
  dir_.Write("plain", "x");
  EXPECT_EQ(Look("missing/x").error_number, support::kPathNotFound);
  EXPECT_EQ(Look("plain/x").error_number, support::kPathNotFound);
  EXPECT_EQ(Look("plain/").error_number, support::kPathNotFound);
  EXPECT_EQ(Look("missing/").error_number, support::kPathNotFound);
}

TEST_F(FileNameLookup, RelativeNamesFollowTheCurrentDirectory) {
  host_.FailCall(CallKind::kCurrentDirectory, 1, ENOENT, /*persistent=*/true);
  EXPECT_EQ(support::PrepareFileName(host_, "x").error_number, support::kDeviceUnavailable);
  // An absolute name needs no current directory, nor does a bad one on a drive that is there.
  EXPECT_EQ(support::PrepareFileName(host_, "/x").error_number, 0);
  EXPECT_EQ(support::PrepareFileName(host_, "c:a<b").error_number, support::kBadFileName);
}

TEST_F(FileNameLookup, OnlyTheDrivesOfTheHostExist) {
  // This host has the one drive C; a missing drive is reported before a bad rest of the name.
  EXPECT_EQ(support::PrepareFileName(host_, "D:\\x").error_number, support::kDeviceUnavailable);
  EXPECT_EQ(support::PrepareFileName(host_, "a:x").error_number, support::kDeviceUnavailable);
  EXPECT_EQ(support::PrepareFileName(host_, "D:a<b").error_number, support::kDeviceUnavailable);
  EXPECT_EQ(support::PrepareFileName(host_, "c:a<b").error_number, support::kBadFileName);
  EXPECT_EQ(support::PrepareFileName(host_, "C:\\x").base, "/");
}

}  // namespace
}  // namespace morlack::testing
