// Names on the Windows host, on real folders: letter case left to the file system (new
// files named in upper case), drive letters, the names Windows reserves for devices, the
// read-only attribute, sharing refusals, paths past the old length limit, and the length of
// a component in UTF-16 units.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/fault_host.h"
#include "helpers/name_list.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/files/channels.h"
#include "support/names/name_lookup.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;
using support::Mode;
using support::Text;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

// A drive letter that names no drive here, 0 when every letter is taken.
char MissingDrive() {
  const DWORD drives = ::GetLogicalDrives();
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return letter;
  }
  return 0;
}

class WindowsNames : public ::testing::Test {
 protected:
  WindowsNames() : saved_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~WindowsNames() override { fs::current_path(saved_); }

  Text Name(const std::string& name) const { return Text(dir_ / name); }
  int OpenError(const std::string& name, int channel, Mode mode) {
    return ErrorOf([&] { channels_.Open(Name(name), channel, mode); });
  }
  int DeleteError(const std::string& name) {
    return ErrorOf([&] { channels_.Delete(Name(name)); });
  }
  void SetReadOnly(const std::string& name, bool on) {
    const std::wstring path = (fs::path(dir_.path()) / name).wstring();
    ASSERT_NE(
        ::SetFileAttributesW(path.c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL),
        0);
  }

  TempDir dir_;
  fs::path saved_;
  FaultHost host_;
  support::Channels channels_{host_};
};

TEST_F(WindowsNames, LetterCaseIsLeftToTheFileSystem) {
  dir_.Write("Data.Bin", "abc");
  channels_.Open(Name("DATA.BIN"), 1, Mode::kBinary);
  EXPECT_EQ(channels_.Length(1), 3u);
  // A file the program makes is named in upper case, as on Linux; one that exists keeps
  // the name it has.
  channels_.Open(Name("New.Txt"), 2, Mode::kOutput);
  channels_.Write(2, "x", true);
  channels_.CloseAll();
  std::vector<std::string> names = Entries(dir_.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Data.Bin", "NEW.TXT"}));
  // The output of one name is the file open under the other spelling.
  channels_.Open(Name("new.txt"), 1, Mode::kInput);
  EXPECT_EQ(OpenError("NEW.TXT", 2, Mode::kOutput), support::kFileAlreadyOpen);
  channels_.CloseAll();
  channels_.Delete(Name("nEw.TxT"));
  EXPECT_FALSE(dir_.Exists("NEW.TXT"));
}

TEST_F(WindowsNames, FolderListingHasTheNamesAsStored) {
  dir_.Write("One.Bin", "1");
  // Made through a wide name: the test helpers' narrow names are in the code page of the moment.
  std::ofstream(fs::path(dir_.path()) / fs::path(L"Caf\u00e9.txt")) << "2";
  fs::create_directory(fs::path(dir_.path()) / "Sub");
  NameList listed;
  ASSERT_TRUE(host_.ListDirectory(dir_.path(), listed.Taker()).ok());
  std::sort(listed.names.begin(), listed.names.end());
  EXPECT_EQ(listed.names, (std::vector<std::string>{"Caf\xc3\xa9.txt", "One.Bin", "Sub"}));
  EXPECT_EQ(host_.ListDirectory(dir_ / "missing", listed.Taker()).error, ENOENT);
}

TEST_F(WindowsNames, FoldersOnTheWayMustExist) {
  dir_.Write("plain", "x");
  EXPECT_EQ(OpenError("missing/x", 1, Mode::kInput), support::kPathNotFound);
  EXPECT_EQ(OpenError("missing/x", 1, Mode::kBinary), support::kPathNotFound);
  EXPECT_EQ(OpenError("plain/x", 1, Mode::kBinary), support::kPathNotFound);
  EXPECT_EQ(OpenError("absent", 1, Mode::kInput), support::kFileNotFound);
  EXPECT_EQ(DeleteError("missing/x"), support::kFileNotFound);
}

TEST_F(WindowsNames, DrivesAreTheSystemsOwn) {
  const std::string here = dir_.path();
  ASSERT_EQ(here[1], ':') << here;
  const std::string drive(1, here[0]);
  // "X:" with no separator after it is the current folder of drive X, here the test's.
  support::FullName full = support::PrepareFileName(host_, drive + ":x.bin");
  ASSERT_EQ(full.error_number, 0);
  EXPECT_EQ(full.base, here);
  full = support::PrepareFileName(host_, drive + ":\\x.bin");
  ASSERT_EQ(full.error_number, 0);
  EXPECT_EQ(full.base, drive + ":/");
  // A separator with no drive starts at the root of the current drive.
  full = support::PrepareFileName(host_, "\\x.bin");
  ASSERT_EQ(full.error_number, 0);
  EXPECT_EQ(full.base, drive + ":/");
  // ".." stops at the root of the drive.
  EXPECT_EQ(support::PrepareFileName(host_, drive + ":\\..\\x").error_number,
            support::kBadFileName);

  channels_.Open(Text(std::string(1, static_cast<char>(here[0] | 0x20)) + ":lower.bin"), 1,
                 Mode::kOutput);
  channels_.CloseAll();
  EXPECT_EQ(Entries(here), std::vector<std::string>{"LOWER.BIN"});

  const char missing = MissingDrive();
  if (missing == 0) GTEST_SKIP() << "every drive letter is taken on this machine";
  for (const std::string rest : {":x", ":\\x", ":a<b"}) {
    EXPECT_EQ(support::PrepareFileName(host_, std::string(1, missing) + rest).error_number,
              support::kDeviceUnavailable)
        << missing << rest;
  }
  EXPECT_EQ(ErrorOf([&] { channels_.Delete(Text(std::string(1, missing) + ":x")); }),
            support::kDeviceUnavailable);
}

TEST_F(WindowsNames, ReservedDeviceNamesInAnyFolder) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case kCases[] = {
      {"CON", true},      {"nul", true},          {"Aux.txt", true},  {"PRN.a.b", true},
      {"com1", true},     {"COM9.dat", true},     {"lpt1", true},     {"LPT9", true},
      {"sub\\NUL", true}, {"\\x\\con.log", true}, {"CON .txt", true}, {"CONOUT$", true},
      {"COM0", false},    {"LPT10", false},       {"CONSOLE", false}, {"NULL.txt", false},
      {"xcon", false},    {"COM", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(support::PrepareFileName(host_, c.name).error_number,
              c.device ? support::kBadFileMode : 0)
        << c.name;
  }
  EXPECT_EQ(DeleteError("nul.txt"), support::kBadFileMode);
  // The old device names keep their own rule.
  EXPECT_EQ(support::PrepareFileName(host_, "PIPE:").error_number, support::kDeviceUnavailable);
  EXPECT_EQ(OpenError("NUL", 1, Mode::kBinary), support::kBadFileMode);
}

TEST_F(WindowsNames, ReadOnlyAttributeRefusesReplaceAndDelete) {
  dir_.Write("locked.txt", "old");
  SetReadOnly("locked.txt", true);
  EXPECT_EQ(OpenError("LOCKED.TXT", 1, Mode::kOutput), support::kPathFileAccessError);
  EXPECT_EQ(DeleteError("locked.txt"), support::kPathFileAccessError);
  // A binary open only ever reads.
  channels_.Open(Name("locked.txt"), 1, Mode::kBinary);
  char bytes[3] = {};
  EXPECT_EQ(channels_.ReadBlock(1, 0, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "old");
  channels_.CloseAll();
  SetReadOnly("locked.txt", false);
  EXPECT_EQ(DeleteError("locked.txt"), 0);
}

TEST_F(WindowsNames, SharingRefusalIsPermissionDenied) {
  dir_.Write("held.bin", "x");
  // Another program holds the file with no sharing at all.
  const std::wstring path = (fs::path(dir_.path()) / "held.bin").wstring();
  HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenError("held.bin", 1, Mode::kOutput), support::kPermissionDenied);
  EXPECT_EQ(OpenError("held.bin", 1, Mode::kBinary), support::kPermissionDenied);
  EXPECT_EQ(OpenError("held.bin", 1, Mode::kInput), support::kPermissionDenied);
  ::CloseHandle(held);
  EXPECT_EQ(OpenError("held.bin", 1, Mode::kBinary), 0);
}

TEST_F(WindowsNames, PathsPastTheOldLimitUseTheLongForm) {
  // Four folders of 100 bytes: well past MAX_PATH, within the 4,096 bytes of a full name.
  std::string name;
  for (int i = 0; i < 4; ++i) {
    name += std::string(100, static_cast<char>('a' + i)) + "/";
    fs::create_directory(fs::path(dir_.path()) / name);
  }
  name += "Deep.Txt";
  channels_.Open(Name(name), 1, Mode::kOutput);
  channels_.Write(1, "deep", true);
  channels_.Close({1});
  channels_.Open(Name(name), 1, Mode::kInput);
  EXPECT_EQ(channels_.ReadLine(1).view(), "deep");
  channels_.CloseAll();
  channels_.Delete(Name(name));
  EXPECT_EQ(OpenError(name, 1, Mode::kInput), support::kFileNotFound);
  // A component over 255 bytes is refused by the name rules.
  EXPECT_EQ(OpenError(std::string(256, 'z'), 1, Mode::kBinary), support::kBadFileName);
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(WindowsNames, ComponentLengthIsCountedInUtf16Units) {
  const std::string e_acute = "\xc3\xa9";         // two bytes of UTF-8, one UTF-16 unit
  const std::string smiley = "\xf0\x9f\x98\x80";  // four bytes, two units (a surrogate pair)
  struct Case {
    std::string component;
    int error_number;
  };
  const Case kCases[] = {
      {Repeated("z", 255), 0},
      {Repeated("z", 256), support::kBadFileName},
      {Repeated(e_acute, 200), 0},  // 400 bytes
      {Repeated(e_acute, 255), 0},  // 510 bytes
      {Repeated(e_acute, 256), support::kBadFileName},
      {Repeated(smiley, 127) + "z", 0},  // 255 units in 509 bytes
      {Repeated(smiley, 128), support::kBadFileName},
  };
  for (const Case& c : kCases) {
    const support::FullName last = support::PrepareFileName(host_, "sub/" + c.component);
    EXPECT_EQ(last.error_number, c.error_number)
        << c.component.size() << " bytes as the last component";
    if (c.error_number == 0) {
      ASSERT_EQ(last.components.size(), 2u);
      EXPECT_EQ(last.components.back(), c.component);
    }
    EXPECT_EQ(support::PrepareFileName(host_, c.component + "/x.bin").error_number, c.error_number)
        << c.component.size() << " bytes as a folder on the way";
  }
  // An open of a name with a component too long is refused as it is for a long ASCII one.
  EXPECT_EQ(OpenError(Repeated(e_acute, 256), 1, Mode::kBinary), support::kBadFileName);
}

// The disk space the system holds for the file at path.
std::uint64_t AllocatedBytes(const std::string& path) {
  HANDLE h = ::CreateFileW(fs::path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  FILE_STANDARD_INFO info = {};
  const BOOL got = ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
  ::CloseHandle(h);
  EXPECT_NE(got, 0) << path;
  return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
}

TEST_F(WindowsNames, SpaceSetAsideKeepsTheLengthAndIsGivenBack) {
  host::FileInfo info;
  const host::Outcome opened =
      host_.Open(dir_ / "room.bin", host::OpenOptions{host::Access::kWrite, true}, &info);
  ASSERT_TRUE(opened.ok());
  const int handle = static_cast<int>(opened.value);
  ASSERT_TRUE(host_.Write(handle, "abc", 3).ok());
  // Setting space aside never changes the file's length, whether the system does it or not.
  const host::Outcome reserved = host_.ReserveSpace(handle, 3, 1 << 20);
  ASSERT_TRUE(host_.Stat(handle, &info).ok());
  EXPECT_EQ(info.size, 3u);
  if (!reserved.ok()) {
    host_.Close(handle);
    GTEST_SKIP() << "this system sets no space aside for a file (host error " << reserved.error
                 << "); the program goes on without";
  }
  EXPECT_GE(AllocatedBytes(dir_ / "room.bin"), 1u << 20);
  ASSERT_TRUE(host_.ReleaseSpace(handle).ok());
  EXPECT_LT(AllocatedBytes(dir_ / "room.bin"), 1u << 20);
  ASSERT_TRUE(host_.Close(handle).ok());
  EXPECT_EQ(dir_.Read("room.bin"), "abc");
}

TEST_F(WindowsNames, NamesCrossAsUtf8) {
  const std::string name = "Caf\xc3\xa9.bin";  // an e with an acute accent
  channels_.Open(Name(name), 1, Mode::kOutput);
  channels_.CloseAll();
  // Only a to z are upper-cased.
  std::vector<std::wstring> made;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    made.push_back(e.path().filename().wstring());
  EXPECT_EQ(made, std::vector<std::wstring>{L"CAF\u00e9.BIN"});
  // Bytes that are not UTF-8 cannot be given to the system as a name.
  EXPECT_EQ(OpenError("\x80\xff", 1, Mode::kBinary), support::kBadFileName);
}

}  // namespace
}  // namespace morlack::testing
