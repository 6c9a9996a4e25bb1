// File channels on a real temporary folder, through the fault-injecting host so that any
// single host call can be made to fail and the calls of each kind can be counted.
#include "support/files/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;
using support::Mode;
using support::Text;

class ChannelsTest : public ::testing::Test {
 protected:
  Text Name(const std::string& name) const { return Text(dir_ / name); }
  void Open(const std::string& name, int channel, Mode mode) {
    channels_.Open(Name(name), channel, mode);
  }
  int OpenError(const std::string& name, int channel, Mode mode) {
    return ErrorOf([&] { Open(name, channel, mode); });
  }
  int DeleteError(const std::string& name) {
    return ErrorOf([&] { channels_.Delete(Name(name)); });
  }
  void MakeReadOnly(const std::string& name) { ASSERT_EQ(::chmod((dir_ / name).c_str(), 0444), 0); }
  // Every entry of the folder: a file's content, a link's target, or "(folder)".
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_symlink()) {
        entries[name] = "link to " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "(folder)";
      } else {
        entries[name] = dir_.Read(name);
      }
    }
    return entries;
  }
  void RemoveEverything() const {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
  }

  TempDir dir_;
  FaultHost host_;
  support::Channels channels_{host_};
};

// What stops the line reader (line_reader.h) is raised at the caller's place: reading past
// the end (62), a line too long (5), a read the host refuses (as a read).
TEST_F(ChannelsTest, ReadLineRaisesWhatStopsTheReader) {
  struct Case {
    const char* what;
    std::string bytes;
    int failing_read;  // 0: none
    int number;
  };
  const Case kCases[] = {
      {"past the end", "A\r\n", 0, support::kInputPastEndOfFile},
      {"past the end mark",
       "A\r\n\x1a"
       "B\r\n",
       0, support::kInputPastEndOfFile},
      {"a line too long", std::string(32767, 'y') + "\r\n", 0, support::kIllegalFunctionCall},
      {"a failed read", "A\r\n", 1, support::kDeviceIoError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FaultHost host;
    if (c.failing_read != 0) host.FailCall(CallKind::kRead, c.failing_read, EIO);
    support::Channels channels(host);
    dir_.Write("IN.TXT", c.bytes);
    channels.Open(Name("in.txt"), 1, Mode::kInput);
    const support::Where where = support::Where::current();
    try {
      if (c.number == support::kInputPastEndOfFile) channels.ReadLine(1);
      channels.ReadLine(1, where);
      ADD_FAILURE() << "no error raised";
    } catch (const support::ErrorStop& stop) {
      EXPECT_EQ(stop.number, c.number);
      EXPECT_EQ(stop.place, support::PlaceOf(where));
    }
    EXPECT_TRUE(channels.IsOpen(1)) << "the channel stays for the close-down";
    channels.CloseAll();
  }
  // The end test meets a failed read the same way.
  FaultHost host;
  host.FailCall(CallKind::kRead, 1, EIO);
  support::Channels channels(host);
  channels.Open(Name("in.txt"), 1, Mode::kInput);
  EXPECT_EQ(ErrorOf([&] { channels.AtEnd(1); }), support::kDeviceIoError);
}

// The text store counts the buffers of the open input and output channels.
TEST_F(ChannelsTest, TextChannelsAreCounted) {
  dir_.Write("IN.TXT", "line\r\n");
  Open("in.txt", 1, Mode::kInput);
  EXPECT_EQ(channels_.OpenTextChannels(), 1u);
  Open("in.txt", 2, Mode::kBinary);
  EXPECT_EQ(channels_.OpenTextChannels(), 1u) << "binary channels have no text buffer";
  Open("more.txt", 4, Mode::kOutput);
  EXPECT_EQ(channels_.OpenTextChannels(), 2u);
  channels_.Close(1);
  channels_.Close(2);
  EXPECT_EQ(channels_.OpenTextChannels(), 1u);
  channels_.CloseAll();
  EXPECT_EQ(channels_.OpenTextChannels(), 0u);
}

TEST_F(ChannelsTest, OperationsOnTheWrongKindOfChannel) {
  dir_.Write("f", "data");
  Open("f", 1, Mode::kInput);
  Open("out", 2, Mode::kOutput);
  Open("f", 3, Mode::kBinary);
  char buffer[1];
  struct Case {
    const char* what;
    std::function<void()> action;
    int error;
  };
  const Case kCases[] = {
      {"read line, output", [&] { channels_.ReadLine(2); }, support::kBadFileMode},
      {"read line, binary", [&] { channels_.ReadLine(3); }, support::kBadFileMode},
      {"read line, not open", [&] { channels_.ReadLine(4); }, support::kBadFileNameOrNumber},
      {"end test, output", [&] { channels_.AtEnd(2); }, support::kBadFileMode},
      {"end test, not open", [&] { channels_.AtEnd(4); }, support::kBadFileNameOrNumber},
      {"write, input", [&] { channels_.Write(1, "x", false); }, support::kBadFileMode},
      {"write, not open", [&] { channels_.Write(4, "x", false); }, support::kBadFileNameOrNumber},
      {"write, binary", [&] { channels_.Write(3, "x", false); }, support::kBadFileMode},
      {"read block, input", [&] { channels_.ReadBlock(1, 0, buffer, 1); }, support::kBadFileMode},
      {"read block, output", [&] { channels_.ReadBlock(2, 0, buffer, 1); }, support::kBadFileMode},
      {"read block, not open", [&] { channels_.ReadBlock(4, 0, buffer, 1); },
       support::kBadFileNameOrNumber},
      {"set space aside, input", [&] { channels_.ReserveSpace(1, 10); }, support::kBadFileMode},
      {"set space aside, binary", [&] { channels_.ReserveSpace(3, 10); }, support::kBadFileMode},
      {"length, not open", [&] { channels_.Length(0); }, support::kBadFileNameOrNumber},
      {"open channel 0", [&] { Open("g", 0, Mode::kBinary); }, support::kBadFileNameOrNumber},
      {"open channel 256", [&] { Open("g", 256, Mode::kBinary); }, support::kBadFileNameOrNumber},
      {"open an open channel", [&] { Open("g", 1, Mode::kBinary); }, support::kFileAlreadyOpen},
      {"bad name before channel", [&] { Open("a|b", 0, Mode::kBinary); }, support::kBadFileName},
      {"empty name", [&] { channels_.Open(Text(), 5, Mode::kBinary); },
       support::kBadFileNameOrNumber},
      {"device name", [&] { channels_.Open(Text("lpt1:"), 5, Mode::kBinary); },
       support::kBadFileMode},
  };
  for (const Case& c : kCases) EXPECT_EQ(ErrorOf(c.action), c.error) << c.what;
  EXPECT_FALSE(host_.FaultMet());
}

// A number outside 1 to 255 names no channel: every operation on one raises 52, as on a
// channel that is not open, and the close passes over it.
TEST_F(ChannelsTest, NumbersOutsideTheChannelsNameNone) {
  dir_.Write("f", "data");
  Open("f", 1, Mode::kBinary);
  char buffer[1];
  const std::map<std::string, std::function<void(int)>> operations = {
      {"length", [&](int n) { channels_.Length(n); }},
      {"has file", [&](int n) { channels_.HasFile(n); }},
      {"on disk", [&](int n) { channels_.OnDisk(n); }},
      {"keep file", [&](int n) { channels_.KeepFile(n); }},
      {"read block", [&](int n) { channels_.ReadBlock(n, 0, buffer, 1); }},
      {"position", [&](int n) { channels_.Position(n); }},
      {"set space aside", [&](int n) { channels_.ReserveSpace(n, 10); }},
      {"write", [&](int n) { channels_.Write(n, "x", true); }},
      {"read line", [&](int n) { channels_.ReadLine(n); }},
      {"end test", [&](int n) { channels_.AtEnd(n); }},
  };
  for (const int number :
       {0, -1, 256, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    for (const auto& entry : operations) {
      EXPECT_EQ(ErrorOf([&] { entry.second(number); }), support::kBadFileNameOrNumber)
          << entry.first << " " << number;
    }
    EXPECT_FALSE(channels_.IsOpen(number));
    EXPECT_EQ(ErrorOf([&] { channels_.Close(number); }), 0);
  }
  EXPECT_TRUE(channels_.IsOpen(1));
  EXPECT_EQ(host_.Count(CallKind::kDuplicate), 0);
}

TEST_F(ChannelsTest, WritesAddNothingOfTheirOwn) {
  Open("out", 2, Mode::kOutput);
  channels_.Write(2, "A", false);
  channels_.Write(2, "B", false);
  channels_.Write(2, "C", false);
  channels_.Write(2, "", true);
  const std::string thousand(1000, 'k');
  channels_.Write(2, thousand, true);
  const std::string raw("\r\n\0\x1a", 4);
  channels_.Write(2, raw, false);
  // A block larger than the buffer goes straight out, after what was pending.
  const std::string big(200000, 'b');
  channels_.Write(2, big, false);
  channels_.Write(2, "end", false);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("OUT"), "ABC\r\n" + thousand + "\r\n" + raw + big + "end");
}

TEST_F(ChannelsTest, OutputReplacesTheFileOnlyWhenItFirstWritesOut) {
  dir_.Write("OLD", "old content");
  Open("old", 2, Mode::kOutput);
  EXPECT_EQ(dir_.Read("OLD"), "old content") << "cut at open";
  channels_.Write(2, "new", false);
  EXPECT_EQ(dir_.Read("OLD"), "old content") << "cut at the first write-out, not before";
  channels_.Close(2);
  EXPECT_EQ(dir_.Read("OLD"), "new");
  channels_.CloseAll();

  dir_.Write("UNTOUCHED", "old content");
  Open("untouched", 2, Mode::kOutput);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("UNTOUCHED"), "") << "an output that got no writes leaves the file empty";
}

TEST_F(ChannelsTest, OpenByModeOnMissingAndSpecialFiles) {
  std::vector<std::string> opened_here;  // the folder's own opens leave this alone
  host_.observer = [&](const FileCall& call) {
    if (call.kind == CallKind::kOpen && fs::path(call.path).parent_path() == dir_.path()) {
      opened_here.push_back(call.path);
    }
  };
  Open("new.bin", 1, Mode::kBinary);
  EXPECT_EQ(channels_.Length(1), 0u);
  char byte = 'x';
  EXPECT_EQ(channels_.ReadBlock(1, 0, &byte, 1), 0u);
  const support::Channels::FoundOnDisk none = channels_.OnDisk(1);
  EXPECT_EQ(none.device, 0u);
  EXPECT_EQ(none.inode, 0u);
  EXPECT_EQ(ErrorOf([&] { channels_.KeepFile(1); }), support::kBadFileNameOrNumber)
      << "no file to keep a handle on";
  EXPECT_EQ(host_.Count(CallKind::kDuplicate), 0);
  EXPECT_EQ(host_.CountOnFile(CallKind::kOpen, "NEW.BIN"), 0)
      << "a missing binary file is not opened";
  EXPECT_EQ(opened_here, std::vector<std::string>{}) << "nor any other file of the folder";
  channels_.CloseAll();
  EXPECT_FALSE(dir_.Exists("NEW.BIN")) << "a missing binary file is not created";
  EXPECT_FALSE(channels_.IsOpen(1));

  EXPECT_EQ(OpenError("missing", 1, Mode::kInput), support::kFileNotFound);
  EXPECT_FALSE(dir_.Exists("MISSING"));
  EXPECT_EQ(OpenError("no/such/dir", 1, Mode::kBinary), support::kPathNotFound);

  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
  for (Mode mode : {Mode::kInput, Mode::kOutput, Mode::kBinary}) {
    EXPECT_EQ(OpenError("SUB", 1, mode), support::kPathFileAccessError)
        << "mode " << static_cast<int>(mode);
  }
  EXPECT_FALSE(channels_.IsOpen(1));
}

TEST_F(ChannelsTest, ReadOnlyFilesEvenForRoot) {
  dir_.Write("RO", "keep");
  MakeReadOnly("RO");
  EXPECT_EQ(OpenError("ro", 2, Mode::kOutput), support::kPathFileAccessError);
  EXPECT_EQ(DeleteError("ro"), support::kPathFileAccessError);
  Open("ro", 1, Mode::kBinary);
  EXPECT_EQ(channels_.Length(1), 4u);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("RO"), "keep");
}

TEST_F(ChannelsTest, OutputOnAFileOpenElsewhereIsRefusedByIdentity) {
  dir_.Write("TEMP.TXT", "script");
  ASSERT_EQ(::link((dir_ / "TEMP.TXT").c_str(), (dir_ / "Alias.Lnk").c_str()), 0);
  Open("alias.lnk", 1, Mode::kBinary);
  EXPECT_EQ(OpenError("temp.txt", 2, Mode::kOutput), support::kFileAlreadyOpen);
  EXPECT_EQ(OpenError("ALIAS.LNK", 2, Mode::kOutput), support::kFileAlreadyOpen);
  // Binary and input opens of the same file are allowed.
  Open("Temp.txt", 2, Mode::kInput);
  Open("TEMP.TXT", 3, Mode::kBinary);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "script");
}

TEST_F(ChannelsTest, ReadBlockReadsLargeBlocks) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7));
  dir_.Write("big", bytes);
  Open("big", 3, Mode::kBinary);
  std::string got(bytes.size() + 10, '\0');
  EXPECT_EQ(channels_.ReadBlock(3, 0, got.data(), got.size()), bytes.size());
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);
  EXPECT_LT(host_.Count(CallKind::kRead), 10) << "large reads, not one call a byte";
  std::string part(5, '\0');
  EXPECT_EQ(channels_.ReadBlock(3, 7, part.data(), part.size()), 5u);
  EXPECT_EQ(part, bytes.substr(7, 5));
}

TEST_F(ChannelsTest, AFailedWriteOutKeepsTheEarlierBytesAndRaisesAtTheCaller) {
  struct Case {
    int host_code;
    int number;
  };
  const Case kCases[] = {
      {ENOSPC, support::kDiskFull},        {EFBIG, support::kDiskFull},
      {EDQUOT, support::kDiskFull},        {EIO, support::kDeviceIoError},
      {EROFS, support::kPermissionDenied}, {EACCES, support::kPathFileAccessError},
  };
  const std::string first(70000, '1'), second(70000, '2');
  for (const Case& c : kCases) {
    SCOPED_TRACE("errno " + std::to_string(c.host_code));
    FaultHost host;
    support::Channels channels(host);
    channels.Open(Name("out"), 2, Mode::kOutput);
    channels.Write(2, first, false);
    host.FailCall(CallKind::kWrite, host.Count(CallKind::kWrite) + 1, c.host_code);
    const int closes = host.CountOnFile(CallKind::kClose, "OUT");
    const support::Where where = support::Where::current();
    try {
      channels.Write(2, second, false, where);
      ADD_FAILURE() << "no error raised";
    } catch (const support::ErrorStop& stop) {
      EXPECT_EQ(stop.number, c.number);
      EXPECT_EQ(stop.place, support::PlaceOf(where));
    }
    EXPECT_FALSE(channels.IsOpen(2)) << "the failing channel is released";
    EXPECT_EQ(host.CountOnFile(CallKind::kClose, "OUT"), closes + 1) << "and its file closed";
    EXPECT_EQ(ErrorOf([&] { channels.CloseAll(); }), 0);
    EXPECT_EQ(dir_.Read("OUT"), first);
  }
}

// Before an open, and on request (each console message), every whole 512-byte block of
// pending output reaches the file; the tail stays pending until the close.
TEST_F(ChannelsTest, WholeBlocksAreWrittenOutBeforeAnOpenAndOnRequest) {
  Open("out", 2, Mode::kOutput);
  channels_.Write(2, std::string(511, 'a'), false);
  channels_.WriteOutWholeBlocks();
  EXPECT_EQ(dir_.Read("OUT"), "") << "less than a block stays pending";
  channels_.Write(2, std::string(1100, 'b'), false);
  channels_.WriteOutWholeBlocks();
  EXPECT_EQ(dir_.Read("OUT").size(), 1536u);
  channels_.Write(2, std::string(600, 'c'), false);  // 75 + 600 pending
  dir_.Write("in.bin", "x");
  Open("in.bin", 3, Mode::kBinary);
  EXPECT_EQ(dir_.Read("OUT").size(), 2048u) << "an open writes out the whole blocks first";
  EXPECT_EQ(channels_.Position(2), 2211u);
  channels_.Write(2, std::string(400, 'd'), false);  // 163 + 400 pending
  channels_.OpenNew(Name("work"), 4);
  EXPECT_EQ(dir_.Read("OUT").size(), 2560u) << "so does an open of a file made anew";
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("OUT"), std::string(511, 'a') + std::string(1100, 'b') +
                                  std::string(600, 'c') + std::string(400, 'd'));
}

// A write-out that fails there raises at the caller's place and releases the channel, as a
// failing write does.
TEST_F(ChannelsTest, AFailingWriteOutOfWholeBlocksRaisesAtTheCaller) {
  Open("out", 2, Mode::kOutput);
  channels_.Write(2, std::string(700, 'a'), false);
  host_.FailCall(CallKind::kWrite, host_.Count(CallKind::kWrite) + 1, ENOSPC);
  const support::Where where = support::Where::current();
  try {
    channels_.WriteOutWholeBlocks(where);
    ADD_FAILURE() << "no error raised";
  } catch (const support::ErrorStop& stop) {
    EXPECT_EQ(stop.number, support::kDiskFull);
    EXPECT_EQ(stop.place, support::PlaceOf(where));
  }
  EXPECT_FALSE(channels_.IsOpen(2));
}

TEST_F(ChannelsTest, PositionCountsTheBytesNotYetWrittenOut) {
  Open("out", 2, Mode::kOutput);
  EXPECT_EQ(channels_.Position(2), 0u);
  channels_.Write(2, "abc", true);
  EXPECT_EQ(channels_.Position(2), 5u);
  channels_.Write(2, std::string(100000, 'x'), false);
  EXPECT_EQ(channels_.Position(2), 100005u);
  channels_.Write(2, "", true);
  EXPECT_EQ(channels_.Position(2), 100007u);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("OUT").size(), 100007u);
  Open("out", 1, Mode::kInput);
  EXPECT_EQ(ErrorOf([&] { channels_.Position(1); }), support::kBadFileMode);
}

// Space set aside and not written must not stay with the file, however the channel ends:
// closed early, or released after a failing write. A refused reservation changes nothing.
TEST_F(ChannelsTest, SpaceSetAsideAndNotWrittenIsGivenBack) {
  enum class End { kClose, kFailedWrite, kRefusedReservation };
  const std::string first(70000, '1'), second(70000, '2');
  for (const End end : {End::kClose, End::kFailedWrite, End::kRefusedReservation}) {
    SCOPED_TRACE(static_cast<int>(end));
    FaultHost host;
    support::Channels channels(host);
    channels.Open(Name("out"), 2, Mode::kOutput);
    channels.Write(2, first, false);
    if (end == End::kRefusedReservation) host.FailCall(CallKind::kSpace, 1, ENOSPC);
    channels.ReserveSpace(2, std::uint64_t{16} << 20);
    if (end == End::kFailedWrite) {
      host.FailCall(CallKind::kWrite, host.Count(CallKind::kWrite) + 1, EIO);
      EXPECT_EQ(ErrorOf([&] { channels.Write(2, second, false); }), support::kDeviceIoError);
    } else {
      channels.Write(2, second, false);
    }
    channels.CloseAll();
    struct stat status;
    ASSERT_EQ(::stat((dir_ / "OUT").c_str(), &status), 0);
    const std::string expected = end == End::kFailedWrite ? first : first + second;
    EXPECT_EQ(dir_.Read("OUT"), expected);
    EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, expected.size() + (64 << 10));
  }
}

// Cutting a file's old content frees the space set aside past its end too, so space asked
// for before the first write-out is set aside after the cut.
TEST_F(ChannelsTest, SpaceAskedForBeforeTheCutIsSetAsideAfterIt) {
  if (MORLACK_PORTABLE_POSIX) GTEST_SKIP() << "the portable host sets no space aside";
  constexpr std::uint64_t kReserved = std::uint64_t{16} << 20;
  host::FileInfo info;
  const host::Outcome probe = host_.Open(dir_ / "probe", {host::Access::kWrite, true}, &info);
  ASSERT_TRUE(probe.ok());
  const host::Outcome reserved = host_.ReserveSpace(static_cast<int>(probe.value), 0, 4096);
  host_.Close(static_cast<int>(probe.value));
  if (!reserved.ok()) GTEST_SKIP() << "the temporary folder's file system sets no space aside";

  dir_.Write("OUT", std::string(100000, 'o'));
  Open("out", 2, Mode::kOutput);
  channels_.Write(2, "head", false);
  channels_.ReserveSpace(2, kReserved);
  channels_.Write(2, std::string(70000, 'x'), false);
  struct stat status;
  ASSERT_EQ(::stat((dir_ / "OUT").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 70004);
  EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, kReserved);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("OUT"), "head" + std::string(70000, 'x'));
}

TEST_F(ChannelsTest, AFailingCloseReleasesItsChannel) {
  Open("a", 1, Mode::kOutput);
  Open("b", 2, Mode::kOutput);
  channels_.Write(1, "pending a", false);
  channels_.Write(2, "pending b", false);
  host_.FailCall(CallKind::kWrite, 1, ENOSPC);
  EXPECT_EQ(ErrorOf([&] { channels_.CloseAll(); }), support::kDiskFull);
  EXPECT_FALSE(channels_.IsOpen(1));
  EXPECT_TRUE(channels_.IsOpen(2)) << "the close stopped at the failure";
  // The close-down after the stop meets only what is left.
  EXPECT_EQ(ErrorOf([&] { channels_.CloseAll(); }), 0);
  EXPECT_EQ(dir_.Read("B"), "pending b");

  Open("c", 3, Mode::kOutput);
  channels_.Write(3, "x", false);
  host_.FailCallOnFile(CallKind::kClose, "C", 1, EIO);
  EXPECT_EQ(ErrorOf([&] { channels_.Close(3); }), support::kDeviceIoError);
  EXPECT_FALSE(channels_.IsOpen(3));
  // A channel that is not open is passed over.
  EXPECT_EQ(ErrorOf([&] { channels_.Close(3); }), 0);
}

TEST_F(ChannelsTest, HostRefusalsAtOpenByMode) {
  dir_.Write("EXISTS", "x");
  struct Case {
    const char* name;
    Mode mode;
    int host_code;
    int number;
  };
  const Case kCases[] = {
      {"new", Mode::kOutput, ENOSPC, support::kTooManyFiles},
      {"new", Mode::kOutput, EMFILE, support::kTooManyFiles},
      {"exists", Mode::kBinary, EMFILE, support::kPathFileAccessError},
      {"exists", Mode::kBinary, EACCES, support::kPathFileAccessError},
      {"exists", Mode::kBinary, EIO, support::kDeviceIoError},
      {"exists", Mode::kOutput, EMFILE, support::kTooManyFiles},
      {"exists", Mode::kInput, EMFILE, support::kFileNotFound},
      {"exists", Mode::kOutput, ETXTBSY, support::kPermissionDenied},
      {"exists", Mode::kInput, EACCES, support::kPathFileAccessError},
      {"exists", Mode::kInput, ENOMEM, support::kOutOfMemory},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(c.mode)) +
                 " errno " + std::to_string(c.host_code));
    FaultHost host;
    std::string file(c.name);  // as the folder holds it: EXISTS is there, NEW is made so
    std::transform(file.begin(), file.end(), file.begin(), [](char ch) { return ch - 'a' + 'A'; });
    host.FailCallOnFile(CallKind::kOpen, file, 1, c.host_code, /*persistent=*/true);
    support::Channels channels(host);
    EXPECT_EQ(ErrorOf([&] { channels.Open(Name(c.name), 1, c.mode); }), c.number);
    EXPECT_FALSE(channels.IsOpen(1));
  }
}

// The open's own status query of the file it opened fails the open: the host closes the
// file again (no close of the channel table's), the channel stays free and no descriptor is
// left behind.
TEST_F(ChannelsTest, AnOpenedFileWhoseStatusIsRefusedIsClosedAgain) {
  // Only the file's: an open of a folder the lookup makes stays whole.
  class HandleStatusRefused : public FaultHost {
   public:
    host::Outcome Open(const std::string& path, host::OpenOptions options,
                       host::FileInfo* info) override {
      opening_exists_ = path.ends_with("/EXISTS");
      const host::Outcome opened = FaultHost::Open(path, options, info);
      opening_exists_ = false;
      return opened;
    }
    host::Outcome Stat(int handle, host::FileInfo* info) override {
      return opening_exists_ ? host::Outcome::Failure(EIO) : FaultHost::Stat(handle, info);
    }

   private:
    bool opening_exists_ = false;
  };
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  dir_.Write("EXISTS", "x");
  for (const Mode mode : {Mode::kInput, Mode::kBinary, Mode::kOutput}) {
    SCOPED_TRACE(static_cast<int>(mode));
    HandleStatusRefused host;
    support::Channels channels(host);
    const auto before = descriptors();
    EXPECT_EQ(ErrorOf([&] { channels.Open(Name("exists"), 1, mode); }), support::kDeviceIoError);
    EXPECT_FALSE(channels.IsOpen(1));
    EXPECT_EQ(host.CountOnFile(CallKind::kOpen, "EXISTS"), 1);
    EXPECT_EQ(host.CountOnFile(CallKind::kClose, "EXISTS"), 0);
    EXPECT_EQ(descriptors(), before);
  }
}

TEST_F(ChannelsTest, RefusalsWhileTheNameIsLookedUpAreReportedAsTheOpen) {
  dir_.Write("EXISTS", "x");
  struct Case {
    Mode mode;
    int host_code;
    int number;
  };
  const Case kCases[] = {
      {Mode::kBinary, EMFILE, support::kPathFileAccessError},
      {Mode::kOutput, EMFILE, support::kTooManyFiles},
      {Mode::kInput, ENFILE, support::kFileNotFound},
      {Mode::kInput, ENOMEM, support::kOutOfMemory},
      {Mode::kBinary, ENOENT, support::kPathNotFound},
      {Mode::kInput, ENOENT, support::kPathNotFound},  // not the open's own 53
      {Mode::kOutput, EIO, support::kDeviceIoError},
  };
  // The folder's status is asked before its entries are read.
  for (const CallKind kind : {CallKind::kStat, CallKind::kListDirectory}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(CallKindName(kind)) + " mode " +
                   std::to_string(static_cast<int>(c.mode)) + " errno " +
                   std::to_string(c.host_code));
      FaultHost host;
      host.FailCall(kind, 1, c.host_code);
      support::Channels channels(host);
      EXPECT_EQ(ErrorOf([&] { channels.Open(Name("exists"), 1, c.mode); }), c.number);
    }
  }
}

// With the folder's times hidden and the clock held far ahead, every read of the folder is
// trusted, so only the run's own record of its creates and deletes can tell the lookup
// that the entries changed.
TEST_F(ChannelsTest, OwnCreatesAndDeletesAreSeenByTheNextLookup) {
  host_.hide_times = true;
  host_.clock_ns = host::RealHost().ClockNanoseconds() + 3600'000'000'000LL;
  EXPECT_EQ(OpenError("work.txt", 1, Mode::kInput), support::kFileNotFound);
  Open("work.txt", 2, Mode::kOutput);
  channels_.Write(2, "line", true);
  channels_.CloseAll();
  Open("Work.Txt", 1, Mode::kInput);
  EXPECT_EQ(channels_.ReadLine(1).view(), "line");
  channels_.CloseAll();
  channels_.Delete(Name("WORK.TXT"));
  EXPECT_EQ(OpenError("work.txt", 1, Mode::kInput), support::kFileNotFound);
  EXPECT_EQ(DeleteError("work.txt"), support::kFileNotFound);
}

TEST_F(ChannelsTest, TheCurrentDirectoryIsAskedOnceForAllNames) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir_.path());
  dir_.Write("A.BIN", "a");
  for (int i = 0; i < 3; ++i) {
    channels_.Open(Text("a.bin"), 3, Mode::kBinary);
    channels_.Close(3);
  }
  fs::current_path(saved);
  EXPECT_EQ(host_.Count(CallKind::kCurrentDirectory), 1);
}

// A folder that refuses its listing may still be searched: a name in it is found as given
// or in upper case, and a missing one is missing.
TEST_F(ChannelsTest, NamesInAFolderThatCannotBeListed) {
  dir_.Write("Mixed.Bin", "mixed");
  dir_.Write("UPPER.BIN", "upper");
  struct Case {
    const char* name;
    bool found;
  };
  const Case kCases[] = {
      {"Mixed.Bin", true}, {"upper.bin", true}, {"MIXED.BIN", false}, {"mixed.bin", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultHost host;
    host.FailCall(CallKind::kListDirectory, 1, EACCES, /*persistent=*/true);
    support::Channels channels(host);
    const int error = ErrorOf([&] { channels.Open(Name(c.name), 1, Mode::kInput); });
    EXPECT_EQ(error, c.found ? 0 : support::kFileNotFound);
    if (c.found) {
      EXPECT_EQ(channels.ReadLine(1).length(), 5);
    }
    channels.CloseAll();
  }
  // The work file is made there in upper case, and found again in any case.
  FaultHost host;
  host.FailCall(CallKind::kListDirectory, 1, EACCES, /*persistent=*/true);
  support::Channels channels(host);
  dir_.Write("TEMP.TXT", "old");
  channels.OpenNew(Name("Temp.txt"), 2);
  channels.Write(2, "new", false);
  channels.CloseAll();
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "new");
  channels.Open(Name("temp.txt"), 1, Mode::kInput);
  EXPECT_EQ(channels.ReadLine(1).view(), "new");
  channels.CloseAll();
}

TEST_F(ChannelsTest, BinaryOpenOnlyReads) {
  dir_.Write("F", "x");
  std::vector<host::Access> accesses;
  host_.observer = [&](const FileCall& call) {
    if (call.kind == CallKind::kOpen && call.access && fs::path(call.path).filename() == "F") {
      accesses.push_back(*call.access);
    }
  };
  Open("f", 1, Mode::kBinary);
  char byte = 0;
  EXPECT_EQ(channels_.ReadBlock(1, 0, &byte, 1), 1u);
  channels_.CloseAll();
  EXPECT_EQ(accesses, std::vector<host::Access>{host::Access::kRead});

  // A file that may not be read is refused at its one open; no other access is tried.
  FaultHost host;
  host.FailCallOnFile(CallKind::kOpen, "F", 1, EACCES);
  support::Channels channels(host);
  EXPECT_EQ(ErrorOf([&] { channels.Open(Name("f"), 1, Mode::kBinary); }),
            support::kPathFileAccessError);
  EXPECT_EQ(host.CountOnFile(CallKind::kOpen, "F"), 1);
}

TEST_F(ChannelsTest, OutputToTheFileOfStandardOutputIsRefused) {
  dir_.Write("CONSOLE.LOG", "console");
  ASSERT_EQ(::link((dir_ / "CONSOLE.LOG").c_str(), (dir_ / "OUT.PAT").c_str()), 0);
  struct stat status;
  ASSERT_EQ(::stat((dir_ / "CONSOLE.LOG").c_str(), &status), 0);
  host::FileInfo console;
  console.kind = host::FileKind::kRegular;
  console.device = status.st_dev;
  console.inode = status.st_ino;
  host_.output_file = console;
  EXPECT_EQ(OpenError("out.pat", 2, Mode::kOutput), support::kFileAlreadyOpen);
  EXPECT_EQ(ErrorOf([&] { channels_.OpenNew(Name("console.log"), 2); }), support::kFileAlreadyOpen);
  EXPECT_EQ(dir_.Read("CONSOLE.LOG"), "console");
  // Binary and input opens only read it.
  Open("out.pat", 1, Mode::kBinary);
  Open("console.log", 2, Mode::kInput);
  channels_.CloseAll();
  // A device as standard output is no file of ours.
  console.kind = host::FileKind::kCharacterDevice;
  host_.output_file = console;
  Open("out.pat", 2, Mode::kOutput);
  channels_.CloseAll();
}

// A folder that tells letter case apart may hold the name in several spellings. The one a
// lookup finds, the first in byte order, is removed (a link itself) and the file is made
// anew under the upper-case name; the other spellings are other files and stay as they
// are, whatever they are.
TEST_F(ChannelsTest, OpenNewReplacesOnlyTheEntryALookupFindsAndFollowsNoLink) {
  TempDir elsewhere;
  elsewhere.Write("notes.txt", "notes");
  const std::string notes = elsewhere / "notes.txt";
  const std::string nowhere = elsewhere / "nowhere";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* replaced;
  };
  const Case kCases[] = {
      {"a link, with links beside",
       [&] {
         ASSERT_EQ(::symlink(notes.c_str(), (dir_ / "TEMP.TXT").c_str()), 0);
         ASSERT_EQ(::link(notes.c_str(), (dir_ / "Temp.Txt").c_str()), 0);
         ASSERT_EQ(::symlink(notes.c_str(), (dir_ / "temp.txt").c_str()), 0);
       },
       "TEMP.TXT"},
      {"a link to nothing",
       [&] {
         ASSERT_EQ(::symlink(nowhere.c_str(), (dir_ / "TEMP.TXT").c_str()), 0);
         dir_.Write("temp.txt", "beside");
       },
       "TEMP.TXT"},
      {"a hard link in mixed case",
       [&] {
         ASSERT_EQ(::link(notes.c_str(), (dir_ / "Temp.Txt").c_str()), 0);
         ASSERT_EQ(::symlink(notes.c_str(), (dir_ / "temp.txt").c_str()), 0);
       },
       "Temp.Txt"},
      {"a file, with a folder and a read-only file beside",
       [&] {
         dir_.Write("TEMP.TXT", "old");
         ASSERT_EQ(::mkdir((dir_ / "Temp.txt").c_str(), 0755), 0);
         dir_.Write("temp.txt", "read-only");
         MakeReadOnly("temp.txt");
       },
       "TEMP.TXT"},
      {"a file, with a link to a file in use beside",
       [&] {
         dir_.Write("TEMP.TXT", "old");
         ASSERT_EQ(::symlink(notes.c_str(), (dir_ / "temp.txt").c_str()), 0);
         channels_.Open(Text(notes), 1, Mode::kBinary);
       },
       "TEMP.TXT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RemoveEverything();
    dir_.Write("TEMP.TXT.KEEP", "other");
    c.make();
    std::map<std::string, std::string> expected = Entries();
    expected.erase(c.replaced);
    expected["TEMP.TXT"] = "new";
    channels_.OpenNew(Name("Temp.txt"), 2);
    channels_.Write(2, "new", false);
    channels_.CloseAll();
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(elsewhere.Read("notes.txt"), "notes");
    EXPECT_FALSE(elsewhere.Exists("nowhere"));
  }
}

// Refused with nothing removed: the entry that stands for the name is a file in use (a
// link to one too), a read-only file or a folder.
TEST_F(ChannelsTest, OpenNewRefusesBeforeItRemovesAnything) {
  struct Case {
    const char* test_name;
    std::function<void()> make;
    int number;
  };
  const Case cases[] = {
      {"a link to a file open under a channel",
       [&] {
         dir_.Write("SCRIPT", "script");
         ASSERT_EQ(::symlink((dir_ / "SCRIPT").c_str(), (dir_ / "TEMP.TXT").c_str()), 0);
         Open("script", 1, Mode::kBinary);
       },
       support::kFileAlreadyOpen},
      {"a read-only file",
       [&] {
         dir_.Write("TEMP.TXT", "script");
         MakeReadOnly("TEMP.TXT");
       },
       support::kPathFileAccessError},
      {"a folder", [&] { ASSERT_EQ(::mkdir((dir_ / "Temp.txt").c_str(), 0755), 0); },
       support::kPathFileAccessError},
      {"a removal the host refuses",
       [&] {
         dir_.Write("TEMP.TXT", "old");
         host_.FailCall(CallKind::kDelete, host_.Count(CallKind::kDelete) + 1, EIO);
       },
       support::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    RemoveEverything();
    dir_.Write("temp.txt", "beside");  // a later spelling, which is another file
    c.make();
    const std::map<std::string, std::string> before = Entries();
    EXPECT_EQ(ErrorOf([&] { channels_.OpenNew(Name("TEMP.TXT"), 2); }), c.number);
    EXPECT_EQ(Entries(), before);
    EXPECT_FALSE(channels_.IsOpen(2));
    channels_.CloseAll();
  }
}

TEST_F(ChannelsTest, OpenNewMeetingAnEntryMadeMeanwhileIsASharingConflict) {
  FaultHost host;
  host.FailCallOnFile(CallKind::kOpen, "TEMP.TXT", 1, EEXIST);
  support::Channels channels(host);
  EXPECT_EQ(ErrorOf([&] { channels.OpenNew(Name("TEMP.TXT"), 2); }), support::kPermissionDenied);
}

// The old entry's own status cannot be had: the stop is that refusal, not the clash of
// making a file where one still is, and the entry stays. An entry that went away between
// the lookup and its status query is passed over, and the file is made.
TEST_F(ChannelsTest, OpenNewStopsAtAnOldEntryWhoseStatusIsRefused) {
  class EntryStatusRefused : public FaultHost {
   public:
    explicit EntryStatusRefused(int error) : error_(error) {}
    host::Outcome StatEntry(const std::string& path, host::FileInfo* info) override {
      if (!path.ends_with("/TEMP.TXT")) return FaultHost::StatEntry(path, info);
      if (error_ == ENOENT) std::filesystem::remove(path);  // gone just now
      return host::Outcome::Failure(error_);
    }

   private:
    int error_;
  };
  struct Case {
    int error;
    int number;
    const char* left;
  };
  const Case cases[] = {{EIO, support::kDeviceIoError, "old"}, {ENOENT, 0, "new"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    dir_.Write("TEMP.TXT", "old");
    EntryStatusRefused host(c.error);
    support::Channels channels(host);
    EXPECT_EQ(ErrorOf([&] {
                channels.OpenNew(Name("TEMP.TXT"), 2);
                channels.Write(2, "new", false);
                channels.CloseAll();
              }),
              c.number);
    EXPECT_EQ(dir_.Read("TEMP.TXT"), c.left);
  }
}

TEST_F(ChannelsTest, DeleteNamesOneOrdinaryFile) {
  for (const char* name : {"a.tmp", "keep.txt"}) dir_.Write(name, "x");
  ASSERT_EQ(::mkdir((dir_ / "dir.tmp").c_str(), 0755), 0);
  channels_.Delete(Name("A.TMP"));
  EXPECT_FALSE(dir_.Exists("a.tmp"));
  EXPECT_TRUE(dir_.Exists("keep.txt"));

  // Whatever is not an ordinary file there is missing, and the diagnostic says so; a name
  // that cannot be one has no cause to tell.
  struct Case {
    const char* name;
    int number;
    int cause;
  };
  const Case cases[] = {
      {"a.tmp", support::kFileNotFound, ENOENT},     {"nothing", support::kFileNotFound, ENOENT},
      {"no/such/x", support::kFileNotFound, ENOENT}, {"dir.tmp", support::kFileNotFound, ENOENT},
      {"bad\"name", support::kBadFileName, 0},
  };
  for (const Case& c : cases) {
    const support::ErrorStop stop = StopOf([&] { channels_.Delete(Name(c.name)); });
    EXPECT_EQ(stop.number, c.number) << c.name;
    EXPECT_EQ(stop.cause, c.cause) << c.name;
  }
  EXPECT_TRUE(dir_.Exists("dir.tmp"));
}

TEST_F(ChannelsTest, DeleteStopsAtAnOpenOrReadOnlyFile) {
  for (const char* name : {"2.w", "4.w"}) dir_.Write(name, "x");
  MakeReadOnly("2.w");
  EXPECT_EQ(DeleteError("2.W"), support::kPathFileAccessError);
  EXPECT_TRUE(dir_.Exists("2.w"));

  ASSERT_EQ(::link((dir_ / "4.w").c_str(), (dir_ / "link").c_str()), 0);
  Open("LINK", 1, Mode::kInput);
  EXPECT_EQ(DeleteError("4.w"), support::kFileAlreadyOpen);
  EXPECT_TRUE(dir_.Exists("4.w"));
  channels_.CloseAll();
  channels_.Delete(Name("4.w"));
  EXPECT_FALSE(dir_.Exists("4.w"));
}

// Channels 1 and 255, the first and the last, are channels like any other: each holds its
// file and is told apart from its neighbours.
TEST_F(ChannelsTest, FirstAndLastChannelsHoldTheirFiles) {
  dir_.Write("first.txt", "one\r\n");
  dir_.Write("last.bin", "L");
  Open("first.txt", 1, Mode::kInput);
  Open("last.bin", 255, Mode::kBinary);
  Open("out.txt", 254, Mode::kOutput);
  EXPECT_TRUE(channels_.IsOpen(1));
  EXPECT_TRUE(channels_.IsOpen(255));
  EXPECT_FALSE(channels_.IsOpen(253));
  EXPECT_EQ(OpenError("first.txt", 255, Mode::kInput), support::kFileAlreadyOpen);
  EXPECT_EQ(OpenError("last.bin", 2, Mode::kOutput), support::kFileAlreadyOpen)
      << "a file open under the last channel is in use";
  EXPECT_EQ(channels_.ReadLine(1).view(), "one");
  char byte = 0;
  EXPECT_EQ(channels_.ReadBlock(255, 0, &byte, 1), 1u);
  EXPECT_EQ(byte, 'L');
  EXPECT_EQ(channels_.ReadBlock(255, 0, &byte, 0), 0u) << "no bytes asked, none read";
  channels_.Write(254, "kept", true);
  channels_.Close(255);
  EXPECT_FALSE(channels_.IsOpen(255));
  Open("last.txt", 255, Mode::kOutput);
  channels_.Write(255, "last", true);
  channels_.CloseAll();
  EXPECT_EQ(dir_.Read("OUT.TXT"), "kept\r\n");
  EXPECT_EQ(dir_.Read("LAST.TXT"), "last\r\n") << "the close of all reaches the last channel";
}

// The channel table closes the files still open when it goes.
TEST_F(ChannelsTest, TheTableClosesWhatIsStillOpenWhenItGoes) {
  dir_.Write("in.bin", "x");
  FaultHost host;
  {
    support::Channels channels(host);
    channels.Open(Name("in.bin"), 1, Mode::kBinary);
    channels.Open(Name("out.txt"), 2, Mode::kOutput);
  }
  EXPECT_EQ(host.CountOnFile(CallKind::kClose, "in.bin"), 1);
  EXPECT_EQ(host.CountOnFile(CallKind::kClose, "OUT.TXT"), 1);
}

// A binary file gone between its lookup and its open is a missing file, as if the lookup
// had not found it.
TEST_F(ChannelsTest, ABinaryGoneSinceItsLookupIsAMissingFile) {
  dir_.Write("gone.bin", "x");
  host_.FailCallOnFile(CallKind::kOpen, "gone.bin", 1, ENOENT);
  Open("gone.bin", 1, Mode::kBinary);
  EXPECT_TRUE(host_.FaultMet());
  EXPECT_TRUE(channels_.IsOpen(1));
  EXPECT_FALSE(channels_.HasFile(1));
  EXPECT_EQ(channels_.Length(1), 0u);
}

// A binary that is not a regular file (a FIFO) is never opened: it counts as one there but
// empty.
TEST_F(ChannelsTest, ABinaryThatIsNoRegularFileIsNotRead) {
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.BIN").c_str(), 0644), 0);
  Open("pipe.bin", 1, Mode::kBinary);
  EXPECT_EQ(host_.CountOnFile(CallKind::kOpen, "PIPE.BIN"), 0) << "the FIFO was opened";
  EXPECT_TRUE(channels_.HasFile(1));
  EXPECT_EQ(channels_.Length(1), 0u);
  channels_.CloseAll();
}

// Another file put in a file's place between its status and its open (made before the
// file goes, so that it cannot be given the file's identity): what was opened counts.
TEST_F(ChannelsTest, AFileSwappedInBeforeItsOpenCountsAsWhatWasOpened) {
  struct Swap {
    const char* name;
    Mode mode;
    std::function<void()> put;  // makes SWAP.NEW, which takes SWAP.BIN's place
    int error;                  // of the open; 0: it succeeds
    std::uint64_t length;       // of the channel afterwards
  };
  dir_.Write("OTHER.BIN", "open under channel 3");
  const Swap swaps[] = {
      {"a folder", Mode::kBinary, [&] { fs::create_directory(dir_ / "SWAP.NEW"); }, 0, 0},
      {"another regular file", Mode::kBinary, [&] { dir_.Write("SWAP.NEW", "other"); }, 0, 5},
      {"the output being written", Mode::kBinary,
       [&] { fs::create_hard_link(dir_ / "OUTPUT.PAT", dir_ / "SWAP.NEW"); },
       support::kFileAlreadyOpen, 0},
      {"a file open under another channel, as output", Mode::kOutput,
       [&] { fs::create_hard_link(dir_ / "OTHER.BIN", dir_ / "SWAP.NEW"); },
       support::kFileAlreadyOpen, 0},
      {"a read-only file, as output", Mode::kOutput,
       [&] {
         dir_.Write("SWAP.NEW", "read-only");
         fs::permissions(dir_ / "SWAP.NEW", fs::perms::owner_read);
       },
       support::kPathFileAccessError, 0},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    Open("output.pat", 2, Mode::kOutput);
    Open("other.bin", 3, Mode::kBinary);
    dir_.Write("SWAP.BIN", "x");
    bool swapped = false;
    std::set<std::string> open_handles;  // opened on SWAP.BIN and not closed
    host_.observer = [&](const FileCall& call) {
      if (call.path.ends_with("SWAP.BIN") && !call.faulted) {
        if (call.kind == CallKind::kOpen) open_handles.insert(call.path);
        if (call.kind == CallKind::kClose) open_handles.erase(call.path);
      }
      if (!swapped && call.kind == CallKind::kStat && call.path.ends_with("SWAP.BIN")) {
        swapped = true;
        swap.put();
        fs::remove(dir_ / "SWAP.BIN");
        fs::rename(dir_ / "SWAP.NEW", dir_ / "SWAP.BIN");
      }
    };
    EXPECT_EQ(OpenError("swap.bin", 1, swap.mode), swap.error);
    EXPECT_TRUE(swapped);
    if (swap.error == 0) {
      EXPECT_TRUE(channels_.HasFile(1));
      EXPECT_EQ(channels_.Length(1), swap.length);
    }
    channels_.CloseAll();
    host_.observer = nullptr;
    EXPECT_TRUE(open_handles.empty()) << "a handle on the swapped file was left open";
    fs::remove(dir_ / "SWAP.BIN");
  }
}

// The descriptors of this process on the file named in folder (on a removed one, too).
int DescriptorsOn(const TempDir& folder, const std::string& name) {
  const std::string path = (fs::canonical(folder.path()) / name).string();
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && (target == path || target == path + " (deleted)")) ++count;
  }
  return count;
}

// The handle kept on a file of the run's own goes when the file is deleted, so that the
// system frees the file then and not at the end of the run; the table's own end does not
// close it a second time.
TEST_F(ChannelsTest, AnOwnFilesKeptHandleGoesWithTheFile) {
  FaultHost host;
  int closes = 0;  // of handles on TEMP.TXT
  host.observer = [&](const FileCall& call) {
    if (call.kind == CallKind::kClose && call.path.ends_with("/TEMP.TXT")) ++closes;
  };
  int all_closes = 0;  // of any handle, when the table is about to go
  {
    support::Channels channels(host);
    channels.OpenNew(Name("temp.txt"), 2);
    const host::FileIdentity made = channels.KeepFile(2);
    channels.Write(2, "work", true);
    channels.CloseAll();
    EXPECT_EQ(DescriptorsOn(dir_, "TEMP.TXT"), 1) << "the kept handle";
    EXPECT_EQ(closes, 1);
    channels.DeleteOwn(Name("Temp.Txt"), made);
    EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
    EXPECT_EQ(DescriptorsOn(dir_, "TEMP.TXT"), 0) << "the deleted file is still held";
    EXPECT_EQ(closes, 2);
    all_closes = host.Count(CallKind::kClose);
  }
  EXPECT_EQ(host.Count(CallKind::kClose), all_closes) << "a handle closed again as the table went";
}

// A file of the run's own is opened and deleted only while its name still leads to that
// very file: another file in its place (whatever would refuse it otherwise), or none, stops
// the open or the delete with 53, and the other file stays as it is. A file that takes its
// place, or a removal, between the lookup and the open is found by the opened file's own
// status; the handle on another file is closed again.
TEST_F(ChannelsTest, AnOwnFileReplacedIsNeitherOpenedNorDeleted) {
  const std::string path = dir_ / "TEMP.TXT";
  const std::string moved = dir_ / "MOVED.TXT";
  channels_.OpenNew(Name("TEMP.TXT"), 2);
  const host::FileIdentity made = channels_.KeepFile(2);
  channels_.Write(2, "ours", true);
  channels_.CloseAll();
  fs::rename(path, moved);

  struct Replacement {
    const char* what;
    std::function<void()> put;  // puts another file at TEMP.TXT
  };
  const auto other = [&] { dir_.Write("TEMP.TXT", "another program's"); };
  const Replacement replacements[] = {
      {"another file", other},
      {"another file, read-only",
       [&] {
         other();
         MakeReadOnly("TEMP.TXT");
       }},
      {"another file, open under a channel",
       [&] {
         other();
         Open("temp.txt", 3, Mode::kBinary);
       }},
  };
  for (const Replacement& r : replacements) {
    SCOPED_TRACE(r.what);
    r.put();
    for (const Mode mode : {Mode::kInput, Mode::kBinary}) {
      EXPECT_EQ(ErrorOf([&] { channels_.OpenOwn(Name("temp.txt"), 1, mode, made); }),
                support::kFileNotFound);
      EXPECT_FALSE(channels_.IsOpen(1));
    }
    EXPECT_EQ(ErrorOf([&] { channels_.DeleteOwn(Name("temp.txt"), made); }),
              support::kFileNotFound);
    EXPECT_EQ(dir_.Read("TEMP.TXT"), "another program's");
    channels_.CloseAll();
    fs::remove(path);
  }

  // Changes between the lookup, which still finds the run's file, and the open.
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"another file put in its place",
       [&] {
         fs::rename(path, moved);
         other();
       }},
      {"the file removed", [&] { fs::rename(path, moved); }},
  };
  for (const Change& c : changes) {
    for (const Mode mode : {Mode::kInput, Mode::kBinary}) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(static_cast<int>(mode)));
      fs::rename(moved, path);
      bool changed = false;
      host_.observer = [&](const FileCall& call) {
        if (!changed && call.kind == CallKind::kStat && call.path.ends_with("/TEMP.TXT")) {
          changed = true;
          c.make();
        }
      };
      EXPECT_EQ(ErrorOf([&] { channels_.OpenOwn(Name("temp.txt"), 1, mode, made); }),
                support::kFileNotFound);
      host_.observer = nullptr;
      EXPECT_TRUE(changed);
      EXPECT_FALSE(channels_.IsOpen(1));
      EXPECT_EQ(DescriptorsOn(dir_, "TEMP.TXT"), 0) << "a handle on the other file was left open";
      channels_.CloseAll();
      fs::remove(path);
    }
  }

  // The run's own file back in its place is its own again.
  fs::rename(moved, path);
  channels_.OpenOwn(Name("temp.txt"), 1, Mode::kInput, made);
  EXPECT_EQ(channels_.ReadLine(1).view(), "ours");
  channels_.CloseAll();
  channels_.DeleteOwn(Name("TEMP.TXT"), made);
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
}

// A file the channels create is written through the handle that made it: under a file mask
// that takes every write bit away it still gets its bytes, though it is read-only at once.
TEST_F(ChannelsTest, AFileMadeUnderAMaskWithoutWriteBitsIsStillWritten) {
  const ::mode_t saved = ::umask(0222);
  const int error = ErrorOf([&] {
    Open("out.txt", 1, Mode::kOutput);
    channels_.OpenNew(Name("temp.txt"), 2);
    channels_.Write(1, "output", true);
    channels_.Write(2, "work", true);
    channels_.CloseAll();
  });
  ::umask(saved);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dir_.Read("OUT.TXT"), "output\r\n");
  EXPECT_EQ(dir_.Read("TEMP.TXT"), "work\r\n");
  EXPECT_EQ(::access((dir_ / "OUT.TXT").c_str(), W_OK) == 0, ::geteuid() == 0)
      << "only root may write a file without write bits";
}

}  // namespace
}  // namespace morlack::testing
