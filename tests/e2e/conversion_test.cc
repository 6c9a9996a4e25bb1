// End-to-end tests of successful conversions: line ends made CR LF, lines copied to
// OUTPUT.PAT, each "%patchfile" directive replaced by the listing of its binary file, one
// progress line per directive on standard output, the work file removed, and the dependency
// file --depfile asks for.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/end_to_end.h"

namespace morlack::testing {
namespace {

using testing::PrintTo;

// The builder of expected listings, checked once against the worked example as text.
TEST(ListingBuilderTest, MatchesTheWorkedExample) {
  EXPECT_EQ(ExpectedListing("$C000", CountingBytes(20)),
            "%patch $C000 $00 $01 $02 $03 $04 $05 $06 $07 $08 $09 $0A $0B $0C $0D $0E $0F\r\n"
            "             $10 $11 $12 $13\r\n");
}

TEST_F(EndToEndTest, WorkedExample) {
  Write("PATCH.PAT", "%patchfile $C000 LOGO.BIN\r\n");
  Write("LOGO.BIN", CountingBytes(20));
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, "Writing LOGO.BIN to patch...done.\r\n"));
  EXPECT_TRUE(
      SameBytes(Read("OUTPUT.PAT"),
                "%patch $C000 $00 $01 $02 $03 $04 $05 $06 $07 $08 $09 $0A $0B $0C $0D $0E $0F\r\n"
                "             $10 $11 $12 $13\r\n"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"LOGO.BIN", "OUTPUT.PAT", "PATCH.PAT"}));
}

struct Conversion {
  const char* test_name;
  std::string script;
  std::vector<std::pair<std::string, std::string>> binaries;  // name, bytes
  std::string expected_output;
  std::string expected_console;
  std::vector<std::string> arguments = {};
};

class ConversionTest : public EndToEndTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ConversionTest, WritesOutput) {
  const Conversion& c = GetParam();
  Write(c.arguments.empty() ? "PATCH.PAT" : c.arguments[0], c.script);
  for (const auto& [name, bytes] : c.binaries) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    Write(name, bytes);
  }
  const RunResult r = Run(c.arguments);
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, c.expected_console));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), c.expected_output));
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
  for (const auto& [name, bytes] : c.binaries) {
    EXPECT_TRUE(Read(name) == bytes) << name << " was changed";
  }
}

const std::string kAll = [] {
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  return all;
}();

std::string Progress(const std::string& name) {
  return "Writing " + name + " to patch...done.\r\n";
}

// Sizes around the line break of sixteen items, and every byte value.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ConversionTest,
    ::testing::Values(
        Conversion{"OneByte",
                   "%patchfile $C000 A.BIN\r\n",
                   {{"A.BIN", "\n"}},
                   "%patch $C000 $0A\r\n",
                   Progress("A.BIN")},
        Conversion{"SixteenBytes",
                   "%patchfile $C000 A.BIN\r\n",
                   {{"A.BIN", CountingBytes(16)}},
                   ExpectedListing("$C000", CountingBytes(16)),
                   Progress("A.BIN")},
        Conversion{"SeventeenBytes",
                   "%patchfile $C000 A.BIN\r\n",
                   {{"A.BIN", CountingBytes(17)}},
                   ExpectedListing("$C000", CountingBytes(17)),
                   Progress("A.BIN")},
        Conversion{"ThirtyTwoBytes",
                   "%patchfile $C000 A.BIN\r\n",
                   {{"A.BIN", CountingBytes(32)}},
                   "%patch $C000 $00 $01 $02 $03 $04 $05 $06 $07 $08 $09 $0A $0B $0C $0D $0E $0F"
                   "\r\n             $10 $11 $12 $13 $14 $15 $16 $17 $18 $19 $1A $1B $1C $1D $1E"
                   " $1F\r\n"
                   "            \r\n",
                   Progress("A.BIN")},
        Conversion{"AllByteValues",
                   "%patchfile $FFFF ALL.BIN\r\n",
                   {{"ALL.BIN", kAll}},
                   ExpectedListing("$FFFF", kAll),
                   Progress("ALL.BIN")}),
    CaseName());

// How a directive is recognised and how its address and name are cut out of the line.
INSTANTIATE_TEST_SUITE_P(
    Directives, ConversionTest,
    ::testing::Values(
        Conversion{"MidLine",
                   "before\r\nload: %patchfile $1234 A.BIN\r\nafter\r\n",
                   {{"A.BIN", "AB"}},
                   "before\r\n%patch $1234 $41 $42\r\nafter\r\n",
                   Progress("A.BIN")},
        Conversion{"LettersAfterWord",
                   "%patchfiles $1234 A.BIN\r\n",
                   {{"A.BIN", "A"}},
                   "%patch $1234 $41\r\n",
                   Progress("A.BIN")},
        Conversion{"UpperCaseWordIsText",
                   "%PATCHFILE $1234 A.BIN\r\n",
                   {{"A.BIN", "A"}},
                   "%PATCHFILE $1234 A.BIN\r\n",
                   ""},
        Conversion{"DollarBeforeWord",
                   "$C000 P%patchfile\r\n",
                   {{"P%patchfile", "P"}},
                   "%patch $C000 $50\r\n",
                   Progress("P%patchfile")},
        Conversion{"FirstDollarIsTheAddress",
                   "%patchfile $1000 $X.BIN\r\n",
                   {{"$X.BIN", "X"}},
                   "%patch $1000 $58\r\n",
                   Progress("$X.BIN")},
        // "$12" is short: the address field takes "$12 X", "Y" is the separator.
        Conversion{"ShortAddress",
                   "%patchfile $12 XYDATA.BIN\r\n",
                   {{"DATA.BIN", "D"}},
                   "%patch $12 X $44\r\n",
                   Progress("DATA.BIN")},
        Conversion{"AnySeparator",
                   "%patchfile $ABCD=A.BIN\r\n",
                   {{"A.BIN", "A"}},
                   "%patch $ABCD $41\r\n",
                   Progress("A.BIN")},
        Conversion{"BlanksAroundName",
                   "%patchfile $C000    A.BIN   \r\n",
                   {{"A.BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   Progress("A.BIN")},
        Conversion{"NameMatchedWithoutCase",
                   "%patchfile $C000 a.bin\r\n",
                   {{"A.BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   Progress("a.bin")},
        // Every letter of the alphabet is matched without regard to case, either way.
        Conversion{"EveryLetterMatchedFromUpperCase",
                   "%patchfile $C000 ABCDEFGHIJKLM.NOPQRSTUVWXYZ\r\n",
                   {{"abcdefghijklm.nopqrstuvwxyz", "a"}},
                   "%patch $C000 $61\r\n",
                   Progress("ABCDEFGHIJKLM.NOPQRSTUVWXYZ")},
        Conversion{"EveryLetterMatchedFromLowerCase",
                   "%patchfile $C000 abcdefghijklm.nopqrstuvwxyz\r\n",
                   {{"ABCDEFGHIJKLM.NOPQRSTUVWXYZ", "A"}},
                   "%patch $C000 $41\r\n",
                   Progress("abcdefghijklm.nopqrstuvwxyz")},
        Conversion{"LowerCaseFileNamedInUpperCase",
                   "%patchfile $C000 FUZZ.BIN\r\n",
                   {{"fuzz.bin", "z"}},
                   "%patch $C000 $7A\r\n",
                   Progress("FUZZ.BIN")},
        Conversion{"NamesASubfolder",
                   "%patchfile $C000 bin/a.bin\r\n",
                   {{"BIN/A.BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   Progress("bin/a.bin")},
        Conversion{"SeveralDirectives",
                   "; two files\n%patchfile $C000 A.BIN\nmiddle\n%patchfile $D000 B.BIN\nend\n",
                   {{"A.BIN", "A"}, {"B.BIN", CountingBytes(17)}},
                   "; two files\r\n%patch $C000 $41\r\nmiddle\r\n" +
                       ExpectedListing("$D000", CountingBytes(17)) + "end\r\n",
                   Progress("A.BIN") + Progress("B.BIN")},
        Conversion{"SameFileTwice",
                   "%patchfile $C000 A.BIN\n%patchfile $C000 A.BIN\n",
                   {{"A.BIN", "A"}},
                   "%patch $C000 $41\r\n%patch $C000 $41\r\n",
                   Progress("A.BIN") + Progress("A.BIN")},
        // The script is read whole before OUTPUT.PAT is opened, so it can be the output.
        Conversion{"ScriptIsOutputPat",
                   "first\n%patchfile $C000 A.BIN\n",
                   {{"A.BIN", "A"}},
                   "first\r\n%patch $C000 $41\r\n",
                   Progress("A.BIN"),
                   {"OUTPUT.PAT"}}),
    CaseName());

// The progress line is fitted to 80 columns like every console message.
INSTANTIATE_TEST_SUITE_P(
    ProgressLine, ConversionTest,
    ::testing::Values(
        // "Writing " + 60 + " to patch..." fill the 80 columns; "done." goes on the next line.
        Conversion{"DoneOnNextLine",
                   "%patchfile $C000 " + std::string(56, 'L') + ".BIN\n",
                   {{std::string(56, 'L') + ".BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   "Writing " + std::string(56, 'L') + ".BIN to patch...\r\ndone.\r\n"},
        Conversion{"ToPatchOnNextLine",
                   "%patchfile $C000 " + std::string(57, 'L') + ".BIN\n",
                   {{std::string(57, 'L') + ".BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   "Writing " + std::string(57, 'L') + ".BIN\r\n to patch...done.\r\n"}),
    CaseName());

// Every line end becomes CR LF; a CR not followed by LF ends its line and keeps the byte
// after it; NUL bytes are dropped; a Ctrl-Z ends the script.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConversionTest,
    ::testing::Values(
        Conversion{"CrLfKept", "A\r\nB\r\n", {}, "A\r\nB\r\n", ""},
        Conversion{"LfBecomesCrLf", "A\nB\n", {}, "A\r\nB\r\n", ""},
        Conversion{"LoneCrEndsLineAndKeepsNextByte", "A\rB\rC", {}, "A\r\nB\r\nC\r\n", ""},
        Conversion{"CrCrLf", "A\r\r\nB", {}, "A\r\n\r\nB\r\n", ""},
        Conversion{"LfCr", "A\n\rB", {}, "A\r\n\r\nB\r\n", ""},
        Conversion{"FinalCr", "A\r", {}, "A\r\n", ""}, Conversion{"OneCr", "\r", {}, "\r\n", ""},
        Conversion{"OneLf", "\n", {}, "\r\n", ""}, Conversion{"TwoLf", "\n\n", {}, "\r\n\r\n", ""},
        Conversion{"OneByte", "x", {}, "x\r\n", ""},
        Conversion{"LastLineWithoutEnd", "a\r\nb", {}, "a\r\nb\r\n", ""},
        Conversion{"OtherBytesUnchanged",
                   std::string("\t \x7F\x80\xFF\"a,b\"\n"),
                   {},
                   std::string("\t \x7F\x80\xFF\"a,b\"\r\n"),
                   ""},
        Conversion{"NulDropped", Bytes("A\0B\n\0\n"), {}, "AB\r\n\r\n", ""},
        Conversion{"NulDroppedFromDirective",
                   Bytes("%patch\0file $C000 A.\0BIN\n"),
                   {{"A.BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   Progress("A.BIN")},
        Conversion{"CtrlZAtLineStart", "one\r\n\x1Atwo\r\n", {}, "one\r\n", ""},
        Conversion{"CtrlZMidLine", "one\r\ntw\x1Ao\r\nthree\r\n", {}, "one\r\ntw\r\n", ""},
        Conversion{"CtrlZOnly", "\x1A", {}, "", ""},
        Conversion{"CtrlZEndsDirectiveLine",
                   "%patchfile $C000 A.BIN\x1Ajunk\n",
                   {{"A.BIN", "A"}},
                   "%patch $C000 $41\r\n",
                   Progress("A.BIN")},
        Conversion{"DirectiveWithoutLineEnd",
                   "x\n%patchfile $C000 A.BIN",
                   {{"A.BIN", "A"}},
                   "x\r\n%patch $C000 $41\r\n",
                   Progress("A.BIN")},
        Conversion{
            "LongLine", std::string(15000, 'w') + "\n", {}, std::string(15000, 'w') + "\r\n", ""},
        // Once the first line is read the line variable holds it, not the whole script: the
        // second line may take all the room the short first line leaves.
        Conversion{"LongestLineAfterAShortOne",
                   "a\n" + std::string(30049, 'w') + "\n",
                   {},
                   "a\r\n" + std::string(30049, 'w') + "\r\n",
                   ""}),
    CaseName());

// Standard output closed, or a pipe whose reader has gone (with SIGPIPE at its default):
// the console lines are lost, but the run is neither stopped nor killed and OUTPUT.PAT is
// whole; a later error stop still ends with status 1.
TEST_F(EndToEndTest, LostConsoleDoesNotStopTheRun) {
  const std::string listing_of_a = ExpectedListing("$C000", CountingBytes(40));
  struct Case {
    const char* what;
    bool close_standard_output;
    std::string script;
    int status;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"closed", true, "%patchfile $C000 A.BIN\n", 0, listing_of_a},
      {"reader gone", false, "%patchfile $C000 A.BIN\n", 0, listing_of_a},
      {"reader gone, then an error", false, "%patchfile $C000 A.BIN\n%patchfile\n", 1,
       listing_of_a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "PATCH.PAT", c.script);
    WriteFile(dir / "A.BIN", CountingBytes(40));
    RunOptions options;
    options.directory = dir.path();
    options.close_standard_output = c.close_standard_output;
    if (!c.close_standard_output) {
      options.in_child = [] {
        int ends[2];
        if (pipe(ends) != 0) return 77;
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
        signal(SIGPIPE, SIG_DFL);
        return 0;
      };
    }
    const RunResult r = RunMorlack(options);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "OUTPUT.PAT"), c.output));
    EXPECT_EQ(dir.Exists("TEMP.TXT"), c.status != 0);
  }
}

// A work file an earlier run left under another spelling of TEMP.TXT is the work file and
// goes with it; names that differ from it in any one letter are other files and stay.
TEST_F(EndToEndTest, WorkFileOfAnotherSpellingGoesAndLookalikesStay) {
  const std::vector<std::string> lookalikes = {"XEMP.TXT",  "TXMP.TXT", "TEXP.TXT", "TEMX.TXT",
                                               "TEMPXTXT",  "TEMP.XXT", "TEMP.TXX", "TEMP.TX",
                                               "TEMP.TXTX", "ATEMP.TXT"};
  Write("PATCH.PAT", "kept\n");
  Write("temp.txt", "left by an earlier run\r\n");
  for (const std::string& name : lookalikes) Write(name, "unrelated " + name);
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, ""));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), "kept\r\n"));
  std::vector<std::string> expected = lookalikes;
  expected.insert(expected.end(), {"OUTPUT.PAT", "PATCH.PAT"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
  for (const std::string& name : lookalikes) {
    if (dir_.Exists(name)) {
      EXPECT_EQ(Read(name), "unrelated " + name);
    }
  }
}

// A work file an earlier run left, in folders of every size around those at which the
// program's index of a folder it has read grows with the run's own files (past 8 and past 16
// entries): with the old entry taken out and the new one added, the index built again still
// finds every entry, the new work file among them. The folders are a moment old when the runs
// start, so that the program keeps what it read of them instead of reading them again.
TEST(OldWorkFileTest, IsReplacedInFoldersOfEverySize) {
  const std::string script = "%patchfile $C000 A.BIN\r\n";
  std::vector<TempDir> folders(18);
  for (std::size_t entries = 3; entries < folders.size(); ++entries) {
    const TempDir& dir = folders[entries];
    dir.Write("PATCH.PAT", script);
    dir.Write("A.BIN", CountingBytes(3));
    dir.Write("TEMP.TXT", "left by an earlier run\r\n");
    for (std::size_t i = 3; i < entries; ++i) dir.Write("F" + std::to_string(i) + ".BIN", "x");
  }
  // Past the clock's granularity that the program allows for the folder's last change.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (std::size_t entries = 3; entries < folders.size(); ++entries) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    const TempDir& dir = folders[entries];
    RunOptions options;
    options.directory = dir.path();
    const RunResult r = RunMorlack(options);
    EXPECT_TRUE(r.ExitedWith(0)) << ShowBytes(r.standard_error);
    EXPECT_TRUE(SameBytes(r.standard_output, "Writing A.BIN to patch...done.\r\n"));
    if (dir.Exists("OUTPUT.PAT")) {
      EXPECT_TRUE(SameBytes(dir.Read("OUTPUT.PAT"), ExpectedListing("$C000", CountingBytes(3))));
    } else {
      ADD_FAILURE() << "no OUTPUT.PAT";
    }
    EXPECT_FALSE(dir.Exists("TEMP.TXT"));
  }
}

// When the run stops in the directive pass, the work file stays and shows what the line
// ends became. A first line without "$" stops the run at once.
TEST_F(EndToEndTest, WorkFileHoldsTheScriptWithCrLfLineEnds) {
  struct Case {
    std::string script;
    std::string work_file;
  };
  const std::vector<Case> cases = {
      {"A\rB", "A\r\nB"},
      {"A\r\nB", "A\r\nB"},
      {"A\nB", "A\r\nB"},
      {"A\r\r\nB", "A\r\n\r\nB"},
      {"A\r", "A\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"x", "x"},
      {"a\x1A"
       "b",
       "a\x1A"
       "b"},
      {Bytes("\0"), Bytes("\0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("script " + ShowBytes(c.script));
    TempDir dir;
    WriteFile(dir / "PATCH.PAT", "%patchfile\n" + c.script);
    RunOptions options;
    options.directory = dir.path();
    const RunResult r = RunMorlack(options);
    EXPECT_TRUE(r.ExitedWith(1));
    EXPECT_TRUE(IsReport(r.standard_output, "", "Illegal function call"));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "TEMP.TXT"), "%patchfile\r\n" + c.work_file));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "OUTPUT.PAT"), ""));
  }
}

// The dependency file names the script and each binary file once, as make must find them
// from the run's folder: the names as written, each component spelled as on disk, with
// what make would read otherwise escaped. The console and OUTPUT.PAT are as without it.
TEST_F(EndToEndTest, DependencyFileNamesEachFileAsFoundOnDisk) {
  std::filesystem::create_directories(Path("Scripts"));
  std::filesystem::create_directories(Path("Art Work"));
  Write("Scripts/Game.pat",
        "%patchfile $C000 logo.bin\r\n%patchfile $C100 art work/Cost $5 #2.bin\r\n"
        "%patchfile $C200 ./LOGO.BIN\r\n%patchfile $C300 Gone/../Logo.bin\r\n");
  Write("Logo.Bin", "\x01");
  Write("Art Work/cost $5 #2.BIN", "\x02");
  const RunResult plain = Run({"scripts/game.pat"});
  ASSERT_TRUE(plain.ExitedWith(0)) << plain.standard_output;
  const std::string output = Read("OUTPUT.PAT");
  for (const auto& arguments : {std::vector<std::string>{"--depfile=deps.d", "scripts/game.pat"},
                                std::vector<std::string>{"scripts/game.pat", "--DEPFILE=deps.d"}}) {
    const RunResult r = Run(arguments);
    EXPECT_TRUE(r.ExitedWith(0));
    EXPECT_TRUE(SameBytes(r.standard_output, plain.standard_output));
    EXPECT_TRUE(SameBytes(r.standard_error, ""));
    EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), output));
    EXPECT_TRUE(
        SameBytes(Read("deps.d"),
                  "OUTPUT.PAT: Scripts/Game.pat Logo.Bin Art\\ Work/cost\\ $$5\\ \\#2.BIN\n"));
  }
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"Art Work", "Logo.Bin", "OUTPUT.PAT", "Scripts", "deps.d"}));
}

// A run that fails writes no dependency file and removes none: the one of the last run that
// succeeded stays as it was. Nor does --help write one.
TEST_F(EndToEndTest, DependencyFileOnlyAfterASuccess) {
  Write("PATCH.PAT", "%patchfile $C000 NOPE.BIN\r\n");
  EXPECT_TRUE(Run({"--depfile=deps.d"}, "\n").ExitedWith(1));
  EXPECT_FALSE(dir_.Exists("deps.d"));
  Write("deps.d", "OUTPUT.PAT: PATCH.PAT OLD.BIN\n");
  EXPECT_TRUE(Run({"--depfile=deps.d"}, "\n").ExitedWith(1));
  EXPECT_EQ(Read("deps.d"), "OUTPUT.PAT: PATCH.PAT OLD.BIN\n");
  EXPECT_TRUE(Run({"--depfile=deps.d", "--help"}).ExitedWith(0));
  EXPECT_EQ(Read("deps.d"), "OUTPUT.PAT: PATCH.PAT OLD.BIN\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"OUTPUT.PAT", "PATCH.PAT", "TEMP.TXT", "deps.d"}));
}

}  // namespace
}  // namespace morlack::testing
