// The channels of a run on the Windows host, whose handles are indices into its own table
// starting at 0: the first file a run opens (the script, as a rule) is handle 0 there, and
// must be read, closed and seen as in use like any other.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "helpers/error_of.h"
#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/files/channels.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;
using support::Mode;
using support::Text;

class WindowsFirstHandle : public ::testing::Test {
 protected:
  Text Name(const std::string& name) const { return Text(dir_ / name); }

  // Whether a file can be opened with no sharing at all, which the system refuses while
  // any handle, of this process or another, holds the file.
  bool NoHandleHolds(const std::string& name) const {
    HANDLE h = ::CreateFileW(fs::path(dir_ / name).wstring().c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }

  TempDir dir_;
  FaultHost host_;
  std::unique_ptr<support::Channels> channels_ = std::make_unique<support::Channels>(host_);
};

// The file open first is in use: replacing it, writing it or deleting it is refused with
// 55 and leaves it as it was.
TEST_F(WindowsFirstHandle, FirstFileOpenedIsInUse) {
  const struct {
    const char* name;
    std::function<void(support::Channels&, const Text&)> change;
  } cases[] = {
      {"made anew", [](support::Channels& c, const Text& name) { c.OpenNew(name, 2); }},
      {"opened for output",
       [](support::Channels& c, const Text& name) { c.Open(name, 2, Mode::kOutput); }},
      {"deleted", [](support::Channels& c, const Text& name) { c.Delete(name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("TEMP.TXT", "the script\r\n");
    support::Channels channels(host_);
    channels.Open(Name("TEMP.TXT"), 1, Mode::kInput);
    EXPECT_EQ(ErrorOf([&] { c.change(channels, Name("TEMP.TXT")); }), support::kFileAlreadyOpen);
    EXPECT_EQ(dir_.Read("TEMP.TXT"), "the script\r\n");
  }
}

// An output open first is being written: a binary open of the same file is refused with 55
// rather than listing the output's own bytes.
TEST_F(WindowsFirstHandle, FirstOutputIsBeingWritten) {
  channels_->OpenNew(Name("OUTPUT.PAT"), 2);
  EXPECT_EQ(ErrorOf([&] { channels_->Open(Name("OUTPUT.PAT"), 3, Mode::kBinary); }),
            support::kFileAlreadyOpen);
}

// A binary file open first is opened and read: its length and its bytes.
TEST_F(WindowsFirstHandle, FirstBinaryIsRead) {
  dir_.Write("DATA.BIN", "abc");
  channels_->Open(Name("DATA.BIN"), 3, Mode::kBinary);
  EXPECT_TRUE(channels_->HasFile(3));
  EXPECT_EQ(channels_->Length(3), 3u);
  char bytes[3] = {};
  ASSERT_EQ(channels_->ReadBlock(3, 0, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "abc");
}

// A work file made first can be kept for the run and deleted as the run's own.
TEST_F(WindowsFirstHandle, FirstFileMadeCanBeKept) {
  channels_->OpenNew(Name("TEMP.TXT"), 2);
  host::FileIdentity made{};
  EXPECT_EQ(ErrorOf([&] { made = channels_->KeepFile(2); }), 0);
  channels_->CloseAll();
  EXPECT_EQ(ErrorOf([&] { channels_->DeleteOwn(Name("TEMP.TXT"), made); }), 0);
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
}

// However a channel on the first file goes, its handle goes with it: a close, the close of
// all channels, a write-out the system refused, the end of the channel table.
TEST_F(WindowsFirstHandle, FirstFileIsLetGo) {
  const struct {
    const char* name;
    Mode mode;
    std::function<void()> let_go;
  } cases[] = {
      {"closed", Mode::kInput, [this] { channels_->Close(2); }},
      {"all closed", Mode::kOutput, [this] { channels_->CloseAll(); }},
      {"write-out refused", Mode::kOutput,
       [this] {
         host_.FailCall(CallKind::kWrite, host_.Count(CallKind::kWrite) + 1, ENOSPC);
         channels_->Write(2, "x", true);
         EXPECT_NE(ErrorOf([&] { channels_->Close(2); }), 0);
         EXPECT_FALSE(channels_->IsOpen(2));
       }},
      {"table ended", Mode::kInput, [this] { channels_.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("FILE.TXT", "line\r\n");
    channels_ = std::make_unique<support::Channels>(host_);
    channels_->Open(Name("FILE.TXT"), 2, c.mode);
    ASSERT_FALSE(NoHandleHolds("FILE.TXT")) << "the system does not refuse a sharing open here";
    c.let_go();
    EXPECT_TRUE(NoHandleHolds("FILE.TXT"));
    channels_.reset();
  }
}

}  // namespace
}  // namespace morlack::testing
