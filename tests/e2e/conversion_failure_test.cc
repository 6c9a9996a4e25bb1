// End-to-end tests of conversions that stop early: a missing or empty binary file, a
// malformed directive, a name that cannot be opened, and output that cannot be written.
// In each, OUTPUT.PAT keeps what was written before the stop and the work file stays.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/end_to_end.h"

namespace morlack::testing {
namespace {

using testing::PrintTo;

std::string Progress(const std::string& name) {
  return "Writing " + name + " to patch...done.\r\n";
}
std::string CannotFind(const std::string& name) { return "Cannot find file " + name + "\r\n? "; }

struct Stop {
  const char* test_name;
  std::string script;  // with CR LF line ends, so that it is also the work file
  std::vector<std::pair<std::string, std::string>> binaries;  // name, bytes
  std::string standard_input;
  std::string console_before;          // standard output before the report, or all of it
  std::optional<std::string> message;  // the report that ends standard output, if any
  std::string expected_output;
  std::vector<std::string> absent = {};  // files that must not exist afterwards
};

class StopTest : public EndToEndTest, public ::testing::WithParamInterface<Stop> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Path("SUB"));
    for (const auto& [name, bytes] : GetParam().binaries) Write(name, bytes);
  }
};

TEST_P(StopTest, KeepsWhatWasWritten) {
  const Stop& c = GetParam();
  Write("PATCH.PAT", c.script);
  const RunResult r = Run({}, c.standard_input);
  EXPECT_TRUE(r.ExitedWith(1));
  if (c.message) {
    EXPECT_TRUE(IsReport(r.standard_output, c.console_before, *c.message));
  } else {
    EXPECT_TRUE(SameBytes(r.standard_output, c.console_before));
  }
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), c.expected_output));
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), c.script));
  for (const auto& [name, bytes] : c.binaries) {
    EXPECT_TRUE(dir_.Exists(name)) << name << " was removed";
    if (dir_.Exists(name)) {
      EXPECT_TRUE(SameBytes(Read(name), bytes)) << name;
    }
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(dir_.Exists(name)) << name;
}

// A missing binary is reported after the head of its listing has been written; its open,
// which only reads, makes no file of that name, and an empty file that was there stays.
INSTANTIATE_TEST_SUITE_P(
    NotFound, StopTest,
    ::testing::Values(Stop{"MissingBinary",
                           "first\r\n%patchfile $C000 NONE.BIN\r\nlast\r\n",
                           {},
                           "\r",
                           CannotFind("NONE.BIN") + "\r\n",
                           std::nullopt,
                           "first\r\n%patch $C000",
                           {"NONE.BIN"}},
                      Stop{"MissingAfterAnother",
                           "%patchfile $C000 A.BIN\r\n%patchfile $D000 none.bin\r\n",
                           {{"A.BIN", "A"}},
                           "\n",
                           Progress("A.BIN") + CannotFind("none.bin") + "\r\n",
                           std::nullopt,
                           "%patch $C000 $41\r\n%patch $D000",
                           {"NONE.BIN", "none.bin"}},
                      Stop{"MissingAndNoInput",
                           "%patchfile $C000 NONE.BIN\r\n",
                           {},
                           "",
                           CannotFind("NONE.BIN"),
                           "Input past end of file",
                           "%patch $C000",
                           {"NONE.BIN"}},
                      Stop{"EmptyBinaryKept",
                           "%patchfile $C000 EMPTY.BIN\r\n",
                           {{"EMPTY.BIN", ""}},
                           "\r\n",
                           CannotFind("EMPTY.BIN") + "\r\n",
                           std::nullopt,
                           "%patch $C000"}),
    CaseName());

Stop Refused(const char* test_name, const std::string& name, const char* message) {
  return Stop{test_name,
              "before\r\n%patchfile $C000 " + name + "\r\nafter\r\n",
              {{"A.BIN", "A"}},
              "\r",
              "",
              message,
              "before\r\n%patch $C000"};
}

// Directives that cannot be carried out stop the run through the error report.
INSTANTIATE_TEST_SUITE_P(Malformed, StopTest,
                         ::testing::Values(Stop{"NoDollar",
                                                "keep\r\n%patchfile A.BIN\r\nlost\r\n",
                                                {{"A.BIN", "A"}},
                                                "\r",
                                                "",
                                                "Illegal function call",
                                                "keep\r\n"},
                                           Stop{"NoDollarAfterProgress",
                                                "%patchfile $C000 A.BIN\r\n%patchfile A.BIN\r\n",
                                                {{"A.BIN", "A"}},
                                                "\r",
                                                Progress("A.BIN"),
                                                "Illegal function call",
                                                "%patch $C000 $41\r\n"},
                                           Stop{"ThreeAfterDollar",
                                                "x\r\n%patchfile $C00\r\n",
                                                {},
                                                "\r",
                                                "",
                                                "Illegal function call",
                                                "x\r\n%patch $C00"},
                                           Stop{"FourAfterDollar",
                                                "%patchfile $C000\r\n",
                                                {},
                                                "\r",
                                                "",
                                                "Illegal function call",
                                                "%patch $C000"},
                                           Stop{"FiveAfterDollar",
                                                "%patchfile $C000 \r\n",
                                                {},
                                                "\r",
                                                "",
                                                "Bad file name or number",
                                                "%patch $C000"},
                                           Stop{"BlankName",
                                                "%patchfile $C000      \r\n",
                                                {},
                                                "\r",
                                                "",
                                                "Bad file name or number",
                                                "%patch $C000"}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(
    BadNames, StopTest,
    ::testing::Values(Refused("TabBeforeName", "\tA.BIN", "Bad file name"),
                      Refused("TabAfterName", "A.BIN\t", "Bad file name"),
                      Refused("LessThan", "A<B.BIN", "Bad file name"),
                      Refused("Star", "A*.BIN", "Bad file name"),
                      Refused("MissingFolder", "NODIR/A.BIN", "Path not found"),
                      Refused("Folder", "SUB", "Path/File access error"),
                      Refused("Printer", "LPT1:", "Bad file mode"),
                      Refused("SerialPortWithOptions", "com2:9600,n,8,1", "Bad file mode"),
                      Refused("Pipe", "PIPE:", "Device unavailable"),
                      Refused("OtherDrive", "D:A.BIN", "Device unavailable")),
    CaseName());

// An empty binary that is read-only and was there before is left alone: no delete, so no
// error beyond the "not found" message.
TEST_F(EndToEndTest, ReadOnlyEmptyBinaryIsKept) {
  Write("PATCH.PAT", "%patchfile $C000 RO.BIN\r\n");
  Write("RO.BIN", "");
  chmod(Path("RO.BIN").c_str(), 0444);
  const RunResult r = Run({}, "\r");
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(SameBytes(r.standard_output, CannotFind("RO.BIN") + "\r\n"));
  EXPECT_TRUE(dir_.Exists("RO.BIN"));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), "%patch $C000"));
}

// OUTPUT.PAT on a full device: the failure surfaces at a write-out, at the latest when the
// file is closed at the end. The work file, made already, stays. (A link named TEMP.TXT is
// removed, never written through.)
TEST_F(EndToEndTest, FullDiskForAnOutputIsReported) {
  Write("PATCH.PAT", "hello\r\n");
  std::filesystem::create_symlink("/dev/full", Path("OUTPUT.PAT"));
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "Disk full"));
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), "hello\r\n"));
}

TEST_F(EndToEndTest, FullDiskDuringListingIsReported) {
  Write("PATCH.PAT", "%patchfile $C000 A.BIN\r\n");
  Write("A.BIN", "A");
  std::filesystem::create_symlink("/dev/full", Path("OUTPUT.PAT"));
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(1));
  // Whether the failing write-out comes before or after "done." depends on buffering.
  const std::string open_line = "Writing A.BIN to patch...";
  EXPECT_TRUE(IsReport(r.standard_output, open_line, "Disk full") ||
              IsReport(r.standard_output, open_line + "done.\r\n", "Disk full"))
      << ShowBytes(r.standard_output);
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), "%patchfile $C000 A.BIN\r\n"));
}

// A file size limit cuts the listing short: the file holds exactly the bytes up to the
// limit, the progress line stays open and the report ends it.
TEST_F(EndToEndTest, FileSizeLimitStopsTheListingAndKeepsItsStart) {
  constexpr rlim_t kLimit = 20000;
  std::string binary;
  for (int i = 0; i < 300000; ++i) binary.push_back(static_cast<char>((i * 7 + i / 256) & 255));
  Write("PATCH.PAT", "head\r\n%patchfile $C000 BIG.BIN\r\n");
  Write("BIG.BIN", binary);
  RunOptions options;
  options.directory = dir_.path();
  options.in_child = [] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{kLimit, kLimit};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : 77;
  };
  const RunResult r = RunMorlack(options);
  if (r.ExitedWith(77)) GTEST_SKIP() << "cannot set a file size limit";
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsReport(r.standard_output, "Writing BIG.BIN to patch...", "Disk full"));
  const std::string clean = "head\r\n" + ExpectedListing("$C000", binary);
  EXPECT_TRUE(Read("OUTPUT.PAT") == clean.substr(0, kLimit))
      << "OUTPUT.PAT is not the first " << kLimit << " bytes of the listing; it holds "
      << Read("OUTPUT.PAT").size() << " bytes";
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), "head\r\n%patchfile $C000 BIG.BIN\r\n"));
}

// Reading a long first line needs room for twice the line while the whole script is still
// held: with a script of 32,767 bytes a first line of 20,000 bytes does not fit.
TEST_F(EndToEndTest, LongFirstLineOfLargeScriptRunsOutOfStringSpace) {
  std::string script = std::string(20000, 'a') + "\r\n";
  while (script.size() + 100 <= 32767) script += std::string(98, 'b') + "\r\n";
  script += std::string(32767 - script.size(), 'c');
  Write("PATCH.PAT", script);
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "Out of string space"));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), ""));
  EXPECT_TRUE(Read("TEMP.TXT") == script) << "the work file differs from the script";
}

// A read-only OUTPUT.PAT is refused, root or not, and keeps its old content.
TEST_F(EndToEndTest, ReadOnlyOutputIsRefused) {
  Write("PATCH.PAT", "hello\r\n");
  Write("OUTPUT.PAT", "old");
  chmod(Path("OUTPUT.PAT").c_str(), 0444);
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "Path/File access error"));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), "old"));
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), "hello\r\n"));
}

// OUTPUT.PAT a link that leads nowhere: the output is never made through it, and the
// refusal is an access error, not a fault of the disk. The link stays as it was.
TEST_F(EndToEndTest, DanglingOutputLinkIsRefused) {
  Write("PATCH.PAT", "hello\r\n");
  std::filesystem::create_directory(Path("SUB"));
  std::filesystem::create_symlink("SUB/NOWHERE.PAT", Path("OUTPUT.PAT"));
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "Path/File access error"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("OUTPUT.PAT")));
  EXPECT_EQ(std::filesystem::read_symlink(Path("OUTPUT.PAT")), "SUB/NOWHERE.PAT");
  EXPECT_TRUE(std::filesystem::is_empty(Path("SUB"))) << "the link's target was made";
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), "hello\r\n"));
}

// A FIFO that nobody reads cannot take the output: the run is refused at once instead of
// waiting for a reader for ever.
TEST_F(EndToEndTest, UnreadFifoAsOutputIsRefused) {
  Write("PATCH.PAT", "hello\r\n");
  ASSERT_EQ(mkfifo(Path("OUTPUT.PAT").c_str(), 0644), 0);
  const RunResult r = Run({}, "", 10);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "Device unavailable"));
  EXPECT_TRUE(SameBytes(Read("TEMP.TXT"), "hello\r\n"));
}

// The place in a report: the first number is the same for every failure, the second tells
// the failing calls apart and is the same each time one call fails.
TEST_F(EndToEndTest, ReportPlaceNamesTheFailingCall) {
  auto place_of = [](const std::string& script, const std::vector<std::string>& arguments,
                     const char* message, const std::string& before = "") {
    TempDir dir;
    WriteFile(dir / "PATCH.PAT", script);
    RunOptions options;
    options.directory = dir.path();
    options.arguments = arguments;
    const RunResult r = RunMorlack(options);
    std::string place;
    EXPECT_TRUE(r.ExitedWith(1));
    EXPECT_TRUE(IsReport(r.standard_output, before, message, &place));
    return place;
  };
  const std::string probe = place_of("", {"A<B"}, "Bad file name");
  const std::string binary_open = place_of("%patchfile $C000 A<B\r\n", {}, "Bad file name");
  const std::string no_dollar = place_of("%patchfile\r\n", {}, "Illegal function call");
  const std::string no_dollar_again = place_of("x\r\n%patchfile\r\n", {}, "Illegal function call");
  // Too short after the "$": the address is cut, the name cannot be.
  const std::string no_name = place_of("%patchfile $C0\r\n", {}, "Illegal function call");
  ASSERT_EQ(probe.size(), 9u);
  ASSERT_EQ(binary_open.size(), 9u);
  ASSERT_EQ(no_dollar.size(), 9u);
  // The block is the program's one block; each of these calls is in a file of the program
  // that claims a range of places of its own: 1 to 7.
  for (const std::string& place : {probe, binary_open, no_dollar}) {
    EXPECT_EQ(place.substr(0, 5), "1F3A:") << place;
    EXPECT_TRUE(place[5] >= '1' && place[5] <= '7')
        << place << " is not in a range a file of the program claims";
  }
  EXPECT_EQ(probe.substr(0, 4), binary_open.substr(0, 4));
  EXPECT_EQ(probe.substr(0, 4), no_dollar.substr(0, 4));
  EXPECT_NE(probe.substr(5), binary_open.substr(5));
  EXPECT_NE(probe.substr(5), no_dollar.substr(5));
  EXPECT_NE(binary_open.substr(5), no_dollar.substr(5));
  EXPECT_EQ(no_dollar, no_dollar_again);
  ASSERT_EQ(no_name.size(), 9u);
  EXPECT_NE(no_name.substr(5), no_dollar.substr(5));
  // The two keyboard waits, after a missing script and after a missing binary, are two
  // calls: input that ends in them is reported at two places.
  const std::string script_wait =
      place_of("", {"MISSING.PAT"}, "Input past end of file",
               "I couldn't find MISSING.PAT are you sure you got it right?\r\n? ");
  const std::string binary_wait =
      place_of("%patchfile $C000 MISSING.BIN\r\n", {}, "Input past end of file",
               "Cannot find file MISSING.BIN\r\n? ");
  EXPECT_NE(script_wait.substr(5), binary_wait.substr(5));
}

}  // namespace
}  // namespace morlack::testing
