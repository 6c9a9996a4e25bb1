// The file rules of a run on the Windows host, on real folders: the folder lock, the work
// file made anew without writing through what stood at its name, entries described
// without following links, and binary files that are only ever read.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/fault_host.h"
#include "helpers/name_list.h"
#include "helpers/temp_dir.h"
#include "host/error_codes.h"
#include "support/errors/error_numbers.h"
#include "support/files/channels.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;
using support::Mode;
using support::Text;

// Lets a user without the privilege for links make one where the system allows it (the
// header of the cross compiler has no name for it).
constexpr DWORD kUnprivilegedLink = 0x2;

std::wstring Wide(const std::string& path) { return fs::path(path).wstring(); }

// The names in a folder as they are stored.
std::vector<std::wstring> StoredNames(const std::string& folder) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().wstring());
  return names;
}

class WindowsFileRules : public ::testing::Test {
 protected:
  Text Name(const std::string& name) const { return Text(dir_ / name); }
  int OpenNewError(const std::string& name) {
    return ErrorOf([&] { channels_.OpenNew(Name(name), 2); });
  }

  TempDir dir_;
  FaultHost host_;
  support::Channels channels_{host_};
};

// The lock refuses a second holder at once and nothing else: the folder can still be
// listed, files made and removed in it, and it can be a current folder.
TEST_F(WindowsFileRules, FolderLockRefusesOnlyASecondHolder) {
  host::Host& real = host::RealHost();
  ASSERT_TRUE(real.LockFolder(dir_.path()).ok());
  EXPECT_EQ(real.LockFolder(dir_.path()).error, EWOULDBLOCK);

  NameList names;
  EXPECT_TRUE(real.ListDirectory(dir_.path(), names.Taker()).ok());
  channels_.OpenNew(Name("made.txt"), 2);
  channels_.Write(2, "x", true);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("MADE.TXT"), "x\r\n");
  channels_.Delete(Name("made.txt"));
  EXPECT_FALSE(dir_.Exists("MADE.TXT"));
  const fs::path saved = fs::current_path();
  std::error_code entered;
  fs::current_path(dir_.path(), entered);
  fs::current_path(saved);
  EXPECT_FALSE(entered) << entered.message();

  // A folder that is not there cannot be locked; that is no sign of another run.
  const host::Outcome missing = real.LockFolder(dir_ / "missing");
  EXPECT_NE(missing.error, 0);
  EXPECT_NE(missing.error, EWOULDBLOCK);
}

// A file of the run's own is read and removed only while it is that file: one put in its
// place, or a name left empty, stops the run with 53 and is left as it is.
TEST_F(WindowsFileRules, OwnFileReplacedIsNeitherReadNorRemoved) {
  channels_.OpenNew(Name("TEMP.TXT"), 2);
  const host::FileIdentity made = channels_.KeepFile(2);
  channels_.CloseAll();
  ASSERT_TRUE(::MoveFileW(Wide(dir_ / "TEMP.TXT").c_str(), Wide(dir_ / "MOVED.TXT").c_str()));
  dir_.Write("TEMP.TXT", "another program's");
  EXPECT_EQ(ErrorOf([&] { channels_.OpenOwn(Name("TEMP.TXT"), 1, Mode::kInput, made); }),
            support::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { channels_.DeleteOwn(Name("temp.txt"), made); }), support::kFileNotFound);
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "another program's");
  EXPECT_EQ(host::RealHost().DeleteIfSame(dir_ / "TEMP.TXT", made).error, host::kErrorReplaced);
  EXPECT_TRUE(dir_.Exists("TEMP.TXT"));

  ASSERT_TRUE(::DeleteFileW(Wide(dir_ / "TEMP.TXT").c_str()));
  EXPECT_EQ(ErrorOf([&] { channels_.DeleteOwn(Name("TEMP.TXT"), made); }), support::kFileNotFound);
  ASSERT_TRUE(::MoveFileW(Wide(dir_ / "MOVED.TXT").c_str(), Wide(dir_ / "TEMP.TXT").c_str()));
  channels_.OpenOwn(Name("temp.txt"), 1, Mode::kInput, made);
  channels_.CloseAll();
  channels_.DeleteOwn(Name("Temp.Txt"), made);
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
}

// Whatever stood at the work file's name in any case is removed, and the work file is a
// new file named TEMP.TXT; a file that shared its data with the old entry keeps its data.
TEST_F(WindowsFileRules, WorkFileIsMadeAnewUnderTheUpperCaseName) {
  dir_.Write("notes.txt", "the user's notes");
  dir_.Write("temp.txt", "old work file");
  channels_.OpenNew(Name("Temp.txt"), 2);
  channels_.Write(2, "new", true);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "new\r\n");
  std::vector<std::wstring> names = StoredNames(dir_.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"TEMP.TXT", L"notes.txt"}));

  // A second name of the user's file.
  fs::remove(dir_ / "TEMP.TXT");
  ASSERT_NE(
      ::CreateHardLinkW(Wide(dir_ / "temp.txt").c_str(), Wide(dir_ / "notes.txt").c_str(), nullptr),
      0)
      << "CreateHardLinkW failed with " << ::GetLastError();
  channels_.OpenNew(Name("TEMP.TXT"), 2);
  channels_.Write(2, "new", true);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("notes.txt"), "the user's notes");
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "new\r\n");
}

// Refusals come before anything is removed: a read-only entry and a folder stay as they are.
TEST_F(WindowsFileRules, WorkFileRefusalsLeaveTheEntryAlone) {
  dir_.Write("temp.txt", "kept");
  ASSERT_NE(::SetFileAttributesW(Wide(dir_ / "temp.txt").c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(OpenNewError("TEMP.TXT"), support::kPathFileAccessError);
  EXPECT_EQ(dir_.Read("temp.txt"), "kept");
  ::SetFileAttributesW(Wide(dir_ / "temp.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(dir_ / "temp.txt");

  fs::create_directory(dir_ / "Temp.Txt");
  EXPECT_EQ(OpenNewError("TEMP.TXT"), support::kPathFileAccessError);
  EXPECT_TRUE(fs::is_directory(dir_ / "Temp.Txt"));
}

// A symbolic link at the work file's name is described as a link, and removed itself:
// what it names is neither written nor removed.
TEST_F(WindowsFileRules, LinkAtTheWorkFilesNameIsRemovedNotFollowed) {
  dir_.Write("notes.txt", "the user's notes");
  const std::wstring link = Wide(dir_ / "temp.txt");
  const BOOL made = ::CreateSymbolicLinkW(link.c_str(), L"notes.txt", kUnprivilegedLink);
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (made == 0 || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError()
                 << "; wine reports success and makes none, and shows the POSIX links of the "
                    "folder as the files they name)";
  }
  host::FileInfo info;
  ASSERT_TRUE(host_.StatEntry(dir_ / "temp.txt", &info).ok());
  EXPECT_EQ(info.kind, host::FileKind::kLink);
  channels_.OpenNew(Name("TEMP.TXT"), 2);
  channels_.Write(2, "new", true);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("notes.txt"), "the user's notes");
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "new\r\n");
  ASSERT_TRUE(host_.StatEntry(dir_ / "TEMP.TXT", &info).ok());
  EXPECT_EQ(info.kind, host::FileKind::kRegular);
}

TEST_F(WindowsFileRules, StatEntryDescribesTheEntryAtThePath) {
  dir_.Write("file.bin", "abc");
  fs::create_directory(dir_ / "sub");
  host::FileInfo info;
  ASSERT_TRUE(host_.StatEntry(dir_ / "FILE.BIN", &info).ok());
  EXPECT_EQ(info.kind, host::FileKind::kRegular);
  EXPECT_EQ(info.size, 3u);
  host::FileInfo by_path;
  ASSERT_TRUE(host_.StatPath(dir_ / "file.bin", &by_path).ok());
  EXPECT_EQ(info.device, by_path.device);
  EXPECT_EQ(info.inode, by_path.inode);
  ASSERT_TRUE(host_.StatEntry(dir_ / "sub", &info).ok());
  EXPECT_EQ(info.kind, host::FileKind::kDirectory);
  EXPECT_EQ(host_.StatEntry(dir_ / "none", &info).error, ENOENT);
}

// A binary file and the script are only read: another program that lets others read its
// file but not write it does not stand in the way, and a missing binary is not made.
TEST_F(WindowsFileRules, OpensForReadingNeverWriteOrCreate) {
  dir_.Write("data.bin", "abc");
  dir_.Write("script.pat", "line\r\n");
  HANDLE data = ::CreateFileW(Wide(dir_ / "data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE script = ::CreateFileW(Wide(dir_ / "script.pat").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(data, INVALID_HANDLE_VALUE);
  ASSERT_NE(script, INVALID_HANDLE_VALUE);
  channels_.Open(Name("DATA.BIN"), 3, Mode::kBinary);
  char bytes[3] = {};
  EXPECT_EQ(channels_.ReadBlock(3, 0, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  channels_.Open(Name("script.pat"), 1, Mode::kInput);
  EXPECT_EQ(channels_.ReadLine(1).view(), "line");
  channels_.CloseAll();
  ::CloseHandle(data);
  ::CloseHandle(script);

  channels_.Open(Name("missing.bin"), 3, Mode::kBinary);
  EXPECT_EQ(channels_.Length(3), 0u);
  channels_.CloseAll();
  EXPECT_FALSE(dir_.Exists("missing.bin"));
}

}  // namespace
}  // namespace morlack::testing
