// A whole conversion run in-process on a temporary folder through the test host: a listing
// across block boundaries and at every start within a page, and the disk space a listing
// stopped early leaves, which the end-to-end cases do not reach (the other ends of a run
// are checked on the built program, in tests/e2e); and the place ranges of the conversion
// files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conversion/expansion.h"
#include "conversion/program.h"
#include "helpers/expected_listing.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_stop.h"
#include "support/errors/exit_status.h"
#include "support/errors/place_range.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

// Comment lines that make exactly size bytes of output (a line is at least its CR LF,
// so size 1 cannot be made).
std::string LinesOfSize(std::size_t size) {
  std::string lines;
  while (lines.size() < size) {
    const std::size_t left = size - lines.size();
    std::size_t width = std::min<std::size_t>(left, 64);
    if (left - width == 1) --width;
    lines += width > 2 ? ";" + std::string(width - 3, '-') + "\r\n" : "\r\n";
  }
  return lines;
}

std::string ScrambledBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The disk space the file holds, in bytes.
std::uint64_t HeldBytes(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

class ConversionRunTest : public ::testing::Test {
 protected:
  ConversionRunTest() : saved_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~ConversionRunTest() override { fs::current_path(saved_); }

  TempDir dir_;
  fs::path saved_;
  FaultHost host_;
};

TEST_F(ConversionRunTest, ListsBinaryLargerThanOneBlockWhole) {
  // Sizes around the block boundary: the line breaks must follow the file's byte index,
  // not the position within a block.
  std::string bytes(conversion::kExpansionBlockSize * 2 + 23, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  dir_.Write("BIG.BIN", bytes);
  dir_.Write("PATCH.PAT", "%patchfile $0801 big.bin\n");

  ASSERT_EQ(conversion::RunProgram(host_, {}), support::kExitSuccess)
      << ShowBytes(host_.standard_output);
  EXPECT_TRUE(dir_.Read("OUTPUT.PAT") == ExpectedListing("$0801", bytes));
}

// Memory that runs out next to any file call of a run (a path, a folder's names, a text,
// a buffer, a listing block) ends the run through the error stop like any failure: the
// report of error 7 last, every file closed, exit status 1. Writes, truncations, closes and
// the status of an open file are passed over: the code around them allocates nothing, so
// no allocation can fail between such a call and the bookkeeping after it.
TEST_F(ConversionRunTest, AllocationFailureAnywhereIsAnOutOfMemoryReport) {
  dir_.Write("PATCH.PAT", "first\r\n%patchfile $C000 DATA.BIN\r\nlast\r\n");
  dir_.Write("DATA.BIN", std::string(3000, 'x'));
  int calls = 0;
  {
    FaultHost counting;
    counting.observer = [&calls](const FileCall&) { ++calls; };
    ASSERT_EQ(conversion::RunProgram(counting, {}), support::kExitSuccess);
  }
  ASSERT_GT(calls, 5);
  const std::string report_head = "\r\nOut of memory in module MORLACK  at address 1F3A:";
  for (int failing = 1; failing <= calls; ++failing) {
    fs::remove(dir_.path() + "/OUTPUT.PAT");
    fs::remove(dir_.path() + "/TEMP.TXT");
    FaultHost host;
    int seen = 0;
    int open_handles = 0;
    bool thrown = false;
    bool thrown_at_open = false;
    host.observer = [&](const FileCall& call) {
      const bool opens = call.kind == CallKind::kOpen || call.kind == CallKind::kDuplicate;
      if (opens && !call.faulted) ++open_handles;
      if (call.kind == CallKind::kClose) --open_handles;
      const bool handle_stat = call.kind == CallKind::kStat && call.access.has_value();
      const bool allocates_nearby = call.kind != CallKind::kWrite &&
                                    call.kind != CallKind::kTruncate &&
                                    call.kind != CallKind::kClose && !handle_stat;
      if (++seen == failing && allocates_nearby) {
        thrown = true;
        thrown_at_open = opens;
        throw std::bad_alloc();
      }
    };
    const int status = conversion::RunProgram(host, {});
    if (!thrown) continue;
    EXPECT_EQ(status, support::kExitFailure) << "call " << failing;
    const std::string& shown = host.standard_output;
    const std::size_t report = shown.rfind(report_head);
    EXPECT_TRUE(report != std::string::npos && report + report_head.size() + 6 == shown.size())
        << "call " << failing << ": " << ShowBytes(shown);
    // A handle whose open was the failing call never reached its channel; every other one
    // is closed by the close-down.
    EXPECT_EQ(open_handles, thrown_at_open ? 1 : 0) << "call " << failing;
  }
}

// Where the listing starts within a page of the output file decides how its buffer is
// laid out; the bytes written must not depend on it. A listing this long is written
// straight from that buffer, not through the channel's own.
TEST_F(ConversionRunTest, ListingIsTheSameAfterAnyNumberOfBytes) {
  const std::string bytes = ScrambledBytes(20011);
  dir_.Write("P.BIN", bytes);
  const std::string listing = ExpectedListing("$C000", bytes);
  for (std::size_t before = 0; before <= 4200; before += before == 0 ? 2 : 1) {
    SCOPED_TRACE("bytes before the directive: " + std::to_string(before));
    const std::string lines = LinesOfSize(before);
    dir_.Write("PATCH.PAT", lines + "%patchfile $C000 P.BIN\r\n");
    ASSERT_EQ(conversion::RunProgram(host_, {}), support::kExitSuccess)
        << ShowBytes(host_.standard_output);
    ASSERT_TRUE(dir_.Read("OUTPUT.PAT") == lines + listing);
  }
}

TEST_F(ConversionRunTest, ListingAcrossBlocksIsTheSameAtUnalignedStarts) {
  constexpr std::size_t kBlock = conversion::kExpansionBlockSize;
  for (const std::size_t size : {kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 23}) {
    const std::string bytes = ScrambledBytes(size);
    dir_.Write("P.BIN", bytes);
    const std::string listing = ExpectedListing("$C000", bytes);
    for (const std::size_t before : {0, 2, 7, 35, 4095, 4097}) {
      SCOPED_TRACE(std::to_string(size) + " bytes after " + std::to_string(before));
      const std::string lines = LinesOfSize(before);
      dir_.Write("PATCH.PAT", lines + "%patchfile $C000 P.BIN\r\nend\r\n");
      ASSERT_EQ(conversion::RunProgram(host_, {}), support::kExitSuccess)
          << ShowBytes(host_.standard_output);
      const std::string output = dir_.Read("OUTPUT.PAT");
      ASSERT_TRUE(output == lines + listing + "end\r\n");
      EXPECT_LT(HeldBytes(dir_ / "OUTPUT.PAT"), output.size() + (64 << 10));
    }
  }
}

// Files that another process makes or replaces while the run goes on are listed as they
// are when their directive comes: a binary that did not exist when the folder was first
// read, and an upper-case twin that now comes first in byte order.
TEST_F(ConversionRunTest, FilesMadeByAnotherProcessBetweenDirectivesAreFound) {
  dir_.Write("FIRST.BIN", std::string(3, '\x11'));
  dir_.Write("pair.bin", std::string(2, '\x22'));
  dir_.Write("PATCH.PAT",
             "%patchfile $1000 first.bin\n%patchfile $2000 late.bin\n%patchfile $3000 Pair.Bin\n");
  host_.observer = [&](const FileCall& call) {
    if (call.kind == CallKind::kClose && call.path.ends_with("FIRST.BIN")) {
      dir_.Write("LATE.BIN", std::string(1, '\x33'));
      dir_.Write("PAIR.BIN", std::string(1, '\x44'));
      // The folder gets a time of its own, as a change a tick later would: in the same tick
      // of the file system's clock as the run's own OUTPUT.PAT, not every system could tell
      // the two apart by the folder's times.
      const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
    }
  };
  ASSERT_EQ(conversion::RunProgram(host_, {}), support::kExitSuccess)
      << ShowBytes(host_.standard_output);
  EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")),
            ShowBytes("%patch $1000 $11 $11 $11\r\n%patch $2000 $33\r\n%patch $3000 $44\r\n"));
}

// One directive in a folder that nothing else changes: the folder is read once, and what the
// run makes and removes there itself (the work file, a new OUTPUT.PAT) needs no new read.
TEST_F(ConversionRunTest, OneDirectiveReadsItsFolderOnce) {
  dir_.Write("PATCH.PAT", "%patchfile $C000 data.bin\n");
  dir_.Write("Data.Bin", "\x01\x02");
  for (const char* output : {"missing", "replaced"}) {
    SCOPED_TRACE(std::string("OUTPUT.PAT ") + output);
    FaultHost host;
    // The clock held a second after the folder's last change: a read now sees every change.
    host::FileInfo folder;
    ASSERT_TRUE(host::RealHost().StatPath(dir_.path(), &folder).ok());
    host.clock_ns = std::max(folder.modified_ns, folder.changed_ns) + 1'000'000'000;
    ASSERT_EQ(conversion::RunProgram(host, {}), support::kExitSuccess)
        << ShowBytes(host.standard_output);
    EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")), ShowBytes("%patch $C000 $01 $02\r\n"));
    EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
    EXPECT_EQ(host.Count(CallKind::kListDirectory), 1);
  }
}

// The run's own work file, made after the folder was read, is found by a directive that
// names it, even with every read of the folder trusted (no file times, the clock held an
// hour ahead).
TEST_F(ConversionRunTest, TheRunsOwnWorkFileIsFoundAfterTheFolderWasRead) {
  const std::string script = "%patchfile $C000 temp.txt\n";
  dir_.Write("PATCH.PAT", script);
  host_.hide_times = true;
  host_.clock_ns = host::RealHost().ClockNanoseconds() + 3600'000'000'000LL;
  ASSERT_EQ(conversion::RunProgram(host_, {}), support::kExitSuccess)
      << ShowBytes(host_.standard_output);
  EXPECT_TRUE(dir_.Read("OUTPUT.PAT") == ExpectedListing("$C000", "%patchfile $C000 temp.txt\r\n"));
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
}

// A directive may list the work file itself. A stop at the work file is still no fault of
// that directive's line, nor of a later one, and names the work file as it is on disk:
// while it is listed, at its read before its first line, and at its removal after the last
// line. (The work file, at most 65,534 bytes, is read in one window: no read of it comes
// after its first line.)
TEST_F(ConversionRunTest, AStopAtTheWorkFileIsNotTheDirectivesThatListedIt) {
  struct Case {
    const char* name;
    std::string script;
    CallKind kind;
    int nth_on_work_file;  // which call of that kind on TEMP.TXT fails; 0: the last
  };
  const Case kCases[] = {
      {"its read as the directive's binary", "%patchfile $C000 temp.txt\r\n", CallKind::kRead, 2},
      {"its read before its first line", "%patchfile $C000 TEMP.TXT\r\nafter\r\n", CallKind::kRead,
       1},
      {"its removal", "; listed\n%patchfile $C000 TEMP.TXT\n", CallKind::kDelete, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "OUTPUT.PAT");
    fs::remove(dir_ / "TEMP.TXT");
    dir_.Write("PATCH.PAT", c.script);
    std::vector<int> on_work_file;  // the numbers of the calls of that kind on TEMP.TXT
    FaultHost counting;
    counting.observer = [&](const FileCall& call) {
      if (call.kind == c.kind && call.path.find("TEMP.TXT") != std::string::npos) {
        on_work_file.push_back(call.number);
      }
    };
    ASSERT_EQ(conversion::RunProgram(counting, {}), support::kExitSuccess);
    ASSERT_GE(on_work_file.size(), static_cast<std::size_t>(std::max(c.nth_on_work_file, 1)));
    const int nth =
        c.nth_on_work_file == 0 ? on_work_file.back() : on_work_file[c.nth_on_work_file - 1];
    FaultHost host;
    host.FailCall(c.kind, nth, EIO);
    EXPECT_EQ(conversion::RunProgram(host, {}), support::kExitFailure);
    EXPECT_TRUE(host.FaultMet());
    EXPECT_NE(host.standard_output.find("Device I/O error"), std::string::npos)
        << ShowBytes(host.standard_output);
    EXPECT_EQ(host.standard_error, "morlack: TEMP.TXT: Input/output error\n");
  }
}

// In a folder that may be searched but not listed, names are found only as given or in
// upper case: the work file is made, read back and removed as TEMP.TXT, the name it is made
// with, and an old file of another spelling beside it is neither read nor touched.
TEST_F(ConversionRunTest, TheWorkFileInAFolderThatCannotBeListed) {
  dir_.Write("PATCH.PAT", "new line\n");
  for (const char* other : {"temp.txt", "Temp.txt"}) {
    SCOPED_TRACE(other);
    dir_.Write(other, "old line\r\n");
    FaultHost host;
    host.FailCall(CallKind::kListDirectory, 1, EACCES, /*persistent=*/true);
    ASSERT_EQ(conversion::RunProgram(host, {}), support::kExitSuccess)
        << ShowBytes(host.standard_output);
    EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")), ShowBytes("new line\r\n"));
    EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
    EXPECT_EQ(dir_.Read(other), "old line\r\n");
    fs::remove(dir_ / other);
  }
}

// The folder's lock comes before any file call: a run refused it touches nothing; a folder
// that cannot be locked at all is converted unguarded.
TEST_F(ConversionRunTest, FolderLockComesFirstAndOnlyAnotherHolderStopsTheRun) {
  dir_.Write("PATCH.PAT", "text\n");
  struct Case {
    int lock_error;
    int status;
  };
  const Case kCases[] = {{EWOULDBLOCK, support::kExitFailure},
                         {EACCES, support::kExitSuccess},
                         {ENOLCK, support::kExitSuccess},
                         {EOPNOTSUPP, support::kExitSuccess}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lock_error);
    fs::remove(dir_ / "OUTPUT.PAT");
    FaultHost host;
    host.lock_error = c.lock_error;
    int file_calls_before_lock = -1;
    host.observer = [&](const FileCall& call) {
      if (host.locked_folders.empty() && call.kind != CallKind::kCurrentDirectory) {
        file_calls_before_lock = call.number;
      }
    };
    EXPECT_EQ(conversion::RunProgram(host, {}), c.status) << ShowBytes(host.standard_output);
    EXPECT_EQ(host.locked_folders, std::vector<std::string>{fs::current_path().string()});
    EXPECT_EQ(file_calls_before_lock, -1) << "a file call came before the lock";
    if (c.status == support::kExitFailure) {
      const std::string head = "\r\nPermission denied in module MORLACK  at address 1F3A:";
      EXPECT_EQ(host.standard_output.rfind(head, 0), 0u) << ShowBytes(host.standard_output);
      EXPECT_EQ(host.standard_output.size(), head.size() + 6) << "one report and nothing else";
      EXPECT_EQ(host.Count(CallKind::kOpen), 0);
      EXPECT_FALSE(dir_.Exists("OUTPUT.PAT"));
    } else {
      EXPECT_EQ(dir_.Read("OUTPUT.PAT"), "text\r\n");
    }
  }
}

// Another run's lock is reported with the folder's path, or "." when the path cannot be had.
TEST_F(ConversionRunTest, LockedFolderIsNamedByItsPathOrAsDot) {
  dir_.Write("PATCH.PAT", "text\n");
  for (const bool path_known : {true, false}) {
    SCOPED_TRACE(path_known);
    FaultHost host;
    host.lock_error = EWOULDBLOCK;
    // The first current-folder call opens the run's folder; the next asks its path.
    if (!path_known) host.FailCall(CallKind::kCurrentDirectory, 2, EACCES, /*persistent=*/true);
    EXPECT_EQ(conversion::RunProgram(host, {}), support::kExitFailure);
    const std::string folder = path_known ? fs::current_path().string() : ".";
    EXPECT_EQ(host.standard_error.rfind("morlack: " + folder + ": ", 0), 0u)
        << ShowBytes(host.standard_error);
  }
}

// Space set aside for a long listing and never written does not stay with OUTPUT.PAT
// when the run stops in the middle of the listing.
TEST_F(ConversionRunTest, AListingStoppedEarlyLeavesNoSpaceSetAside) {
  const std::string bytes = ScrambledBytes(4 * conversion::kExpansionBlockSize + 5);
  dir_.Write("P.BIN", bytes);
  dir_.Write("PATCH.PAT", "; head\r\n%patchfile $C000 P.BIN\r\n");
  FaultHost clean;
  ASSERT_EQ(conversion::RunProgram(clean, {}), support::kExitSuccess);
  const std::uint64_t full_size = dir_.Read("OUTPUT.PAT").size();
  // The work file's write, the head's, four blocks, the last line's: fail the third block.
  ASSERT_EQ(clean.Count(CallKind::kWrite), 7);
  host_.FailCall(CallKind::kWrite, 5, ENOSPC);

  EXPECT_EQ(conversion::RunProgram(host_, {}), support::kExitFailure);
  EXPECT_NE(host_.standard_output.find("Disk full"), std::string::npos)
      << ShowBytes(host_.standard_output);
  const std::string output = dir_.Read("OUTPUT.PAT");
  EXPECT_LT(output.size(), full_size / 2);
  EXPECT_TRUE(output == ("; head\r\n" + ExpectedListing("$C000", bytes)).substr(0, output.size()));
  EXPECT_LT(HeldBytes(dir_ / "OUTPUT.PAT"), output.size() + (64 << 10));
}

// A binary is read and listed in blocks of 128 KiB, each listing written before the next
// block is read: a read that fails in the second block leaves OUTPUT.PAT with the whole
// listing of the first and nothing of the second.
TEST_F(ConversionRunTest, AFailedReadKeepsTheListingOfTheBlockBefore) {
  constexpr std::size_t kBlock = 128 << 10;
  const std::string bytes = ScrambledBytes(2 * kBlock + 100);
  dir_.Write("P.BIN", bytes);
  dir_.Write("PATCH.PAT", "; head\r\n%patchfile $C000 P.BIN\r\n");
  int second_read = 0;
  {
    FaultHost counting;
    int binary_reads = 0;
    counting.observer = [&](const FileCall& call) {
      if (call.kind == CallKind::kRead && call.path == "P.BIN" && ++binary_reads == 2) {
        second_read = call.number;
      }
    };
    ASSERT_EQ(conversion::RunProgram(counting, {}), support::kExitSuccess);
  }
  ASSERT_GT(second_read, 0);
  host_.FailCall(CallKind::kRead, second_read, EIO);
  EXPECT_EQ(conversion::RunProgram(host_, {}), support::kExitFailure);
  EXPECT_NE(host_.standard_output.find("Device I/O error"), std::string::npos)
      << ShowBytes(host_.standard_output);
  EXPECT_TRUE(dir_.Read("OUTPUT.PAT") ==
              "; head\r\n%patch $C000" + ExpectedItems(std::string_view(bytes).substr(0, kBlock)));
}

// A directive whose file cannot be opened first has the output's whole blocks written out,
// as every open does: a write that fails there is the stop, before the name is looked at,
// whether the name is missing, refused by the name rules or not found.
TEST_F(ConversionRunTest, AFailedWriteOutComesBeforeTheDirectivesName) {
  for (const char* name : {"", "A|B", "NONE.BIN"}) {
    SCOPED_TRACE(name);
    dir_.Write("PATCH.PAT", LinesOfSize(1000) + "%patchfile $C000 " + name + "\r\n");
    int work_file_writes = 0;
    {
      FaultHost counting;
      counting.observer = [&](const FileCall& call) {
        if (call.kind == CallKind::kWrite && call.path == "TEMP.TXT") ++work_file_writes;
      };
      EXPECT_EQ(conversion::RunProgram(counting, {}), support::kExitFailure);
    }
    ASSERT_GT(work_file_writes, 0);
    FaultHost host;
    host.FailCall(CallKind::kWrite, work_file_writes + 1, ENOSPC, /*persistent=*/true);
    EXPECT_EQ(conversion::RunProgram(host, {}), support::kExitFailure);
    EXPECT_TRUE(host.FaultMet());
    const std::string& shown = host.standard_output;
    EXPECT_EQ(shown.find("\r\nDisk full in module MORLACK  at address 1F3A:"), shown.size() - 53)
        << ShowBytes(shown);
    EXPECT_EQ(shown.find(" in module "), shown.rfind(" in module ")) << "one report only";
  }
}

// The offsets of a report's place are the documented ranges of the conversion files, so
// that a place quoted in a report leads to its file.
TEST(PlaceRanges, EachFileThatClaimsARangeHasItsDocumentedOne) {
  const struct {
    const char* file;
    std::uint16_t start;
  } ranges[] = {{"conversion/program.cc", 0x1000},
                {"conversion/driver.cc", 0x2000},
                {"conversion/normalise.cc", 0x3000},
                {"conversion/directives.cc", 0x4000},
                {"conversion/expansion.cc", 0x5000},
                {"support/report/stop_handler.cc", 0x6000}};
  for (const auto& r : ranges) {
    EXPECT_EQ(support::PlaceRangeStart(std::string("src/") + r.file), r.start) << r.file;
  }
}

// Two call sites on the same line of two files that raise must not share a place.
TEST(PlaceRanges, EachConversionFileHasARangeOfItsOwn) {
  std::set<std::uint16_t> starts;
  for (const char* file :
       {"conversion/program.cc", "conversion/driver.cc", "conversion/normalise.cc",
        "conversion/directives.cc", "conversion/expansion.cc", "support/report/stop_handler.cc"}) {
    const std::uint16_t start = support::PlaceRangeStart(std::string("src/") + file);
    EXPECT_LT(start, 0x8000) << file << " claims no range";
    starts.insert(start);
  }
  EXPECT_EQ(starts.size(), 6u);
  EXPECT_DEATH(support::PlaceRange("elsewhere.cc", 2), "") << "a range claimed twice";
}

// A range is 4,096 offsets: every start is a multiple of 4,096, and the last line a range
// holds still places a call inside it, below the next range.
TEST(PlaceRanges, EachRangeHoldsFourThousandNinetySixPlaces) {
  const std::uint16_t start = support::PlaceRangeStart("src/conversion/driver.cc");
  EXPECT_EQ(start % 4096, 0) << std::hex << start;
  EXPECT_GE(start, 4096) << "range 0 is never handed out";
  for (const char* file : {"program.cc", "normalise.cc", "directives.cc", "expansion.cc"}) {
    const std::uint16_t other = support::PlaceRangeStart(file);
    EXPECT_EQ(other % 4096, 0) << file;
    EXPECT_GE(static_cast<int>(other > start ? other - start : start - other), 4096) << file;
  }
}

// A call site is placed at its file's range start plus its line: two call sites on lines
// next to each other (one odd, one even) are one place apart.
TEST(PlaceRanges, ACallSiteIsPlacedByItsFileAndLine) {
  // clang-format off
  const support::Where sites[] = {support::Where::current(),
                                  support::Where::current()};
  // clang-format on
  for (const support::Where& here : sites) {
    const support::Place place = support::PlaceOf(here);
    const std::uint16_t start = support::PlaceRangeStart(here.file_name());
    EXPECT_EQ(place.block, support::kProgramBlock);
    EXPECT_EQ(place.offset, start + here.line()) << std::hex << place.offset << " " << start;
  }
  EXPECT_EQ(sites[1].line(), sites[0].line() + 1);
}

// A file is known by its name, whatever folders the path to it names.
TEST(PlaceRanges, AFileIsKnownByItsNameAlone) {
  const std::uint16_t start = support::PlaceRangeStart("src/conversion/expansion.cc");
  EXPECT_LT(start, 0x8000);
  EXPECT_EQ(support::PlaceRangeStart("expansion.cc"), start);
  EXPECT_EQ(support::PlaceRangeStart("/elsewhere/entirely/expansion.cc"), start);
  EXPECT_NE(support::PlaceRangeStart("xpansion.cc"), start);
  EXPECT_NE(support::PlaceRangeStart("src/conversion/expansion.cc.orig"), start);
}

// Files that claim no range get one of the upper eight, 0x8000 to 0xF000, and the same one
// each time; different names spread over them.
TEST(PlaceRanges, UnclaimedFilesShareTheUpperEightRanges) {
  std::set<std::uint16_t> used;
  for (int i = 0; i < 64; ++i) {
    const std::string name = "unclaimed_" + std::to_string(i) + ".cc";
    const std::uint16_t start = support::PlaceRangeStart(name);
    EXPECT_GE(start, 0x8000) << name;
    EXPECT_LE(start, 0xF000) << name;
    EXPECT_EQ(start % 4096, 0) << name;
    EXPECT_EQ(support::PlaceRangeStart("some/folder/" + name), start) << name;
    used.insert(start);
  }
  EXPECT_GE(used.size(), 4u) << "64 names fell into " << used.size() << " ranges";
}

// Only the ranges 1 to 7 can be claimed.
TEST(PlaceRanges, ClaimsOutsideOneToSevenEndTheProgram) {
  EXPECT_DEATH(support::PlaceRange("range_zero.cc", 0), "");
  EXPECT_DEATH(support::PlaceRange("range_eight.cc", 8), "");
  EXPECT_DEATH(support::PlaceRange("range_minus.cc", -1), "");
}

}  // namespace
}  // namespace morlack::testing
