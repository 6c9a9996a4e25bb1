// End-to-end tests of how the program finds, probes and loads its script: the script's
// name from the command line, the "not found" message and its keyboard wait on redirected
// input, and the failures met before the conversion starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/end_to_end.h"

namespace morlack::testing {
namespace {

using testing::PrintTo;

std::string NotFound(std::string_view name) {
  return "I couldn't find " + std::string(name) + " are you sure you got it right?\r\n? ";
}

// A run in a folder that holds only an empty subfolder, with Enter for the keyboard wait,
// that must end with status 1 and leave the folder as it was.
class LeavesNothingTest : public EndToEndTest {
 protected:
  RunResult RunLeavingNothing(const char* subfolder, std::vector<std::string> arguments) {
    std::filesystem::create_directory(Path(subfolder));
    RunResult r = Run(std::move(arguments), "\r");
    EXPECT_TRUE(r.ExitedWith(1));
    EXPECT_EQ(Entries(), std::vector<std::string>{subfolder});
    EXPECT_TRUE(std::filesystem::is_empty(Path(subfolder)));
    return r;
  }
};

TEST_F(EndToEndTest, NoArgumentsConvertsPatchPat) {
  Write("PATCH.PAT", "hello\nworld\n");
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, ""));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), "hello\r\nworld\r\n"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"OUTPUT.PAT", "PATCH.PAT"}));
}

struct NamedScript {
  const char* test_name;
  const char* file_on_disk;
  std::vector<std::string> arguments;
};

class NamedScriptTest : public EndToEndTest, public ::testing::WithParamInterface<NamedScript> {};

// The name is upper-cased and matched without regard to letter case; leading blanks are
// skipped and the arguments are joined by single blanks.
TEST_P(NamedScriptTest, FindsTheScript) {
  const NamedScript& c = GetParam();
  Write(c.file_on_disk, "line\n");
  const RunResult r = Run(c.arguments);
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, ""));
  EXPECT_TRUE(SameBytes(Read("OUTPUT.PAT"), "line\r\n"));
  std::vector<std::string> expected{"OUTPUT.PAT", c.file_on_disk};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamedScriptTest,
    ::testing::Values(NamedScript{"LowerCaseDefault", "patch.pat", {}},
                      NamedScript{"LeadingBlanks", "my.pat", {"  my.pat"}},
                      NamedScript{"MixedCase", "MY.PAT", {"My.Pat"}},
                      NamedScript{"ArgumentsJoined", "a b.pat", {"a", "b.pat"}},
                      NamedScript{"DriveC", "PATCH.PAT", {"c:patch.pat"}},
                      NamedScript{"DotComponents", "x.pat", {"./sub/../x.pat"}},
                      // Only a device name followed by ":" names a device.
                      NamedScript{"StartsLikeADevice", "CONSOLE.PAT", {"console.pat"}},
                      NamedScript{"StartsLikeAPipe", "PIPELINE.PAT", {"PIPELINE.PAT"}},
                      NamedScript{"DeviceNameWithoutColon", "LPT1", {"lpt1"}},
                      NamedScript{"EveryLetterInUpperCase",
                                  "abcdefghijklm.nopqrstuvwxyz",
                                  {"ABCDEFGHIJKLM.NOPQRSTUVWXYZ"}},
                      NamedScript{"EveryLetterInLowerCase",
                                  "ABCDEFGHIJKLM.NOPQRSTUVWXYZ",
                                  {"abcdefghijklm.nopqrstuvwxyz"}}),
    CaseName());

struct MissingScript {
  const char* test_name;
  std::vector<std::string> arguments;
  const char* shown_name;
};

class MissingScriptTest : public LeavesNothingTest,
                          public ::testing::WithParamInterface<MissingScript> {};

// A missing script is reported under its upper-cased name, Enter ends the wait, and the
// probe, which only reads, has made no file of that name.
TEST_P(MissingScriptTest, ReportsAndLeavesNothing) {
  const MissingScript& c = GetParam();
  const RunResult r = RunLeavingNothing("sub", c.arguments);
  EXPECT_TRUE(SameBytes(r.standard_output, NotFound(c.shown_name) + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Names, MissingScriptTest,
                         ::testing::Values(MissingScript{"Default", {}, "PATCH.PAT"},
                                           MissingScript{"LeadingBlanks", {"  my.pat"}, "MY.PAT"},
                                           MissingScript{"InSubfolder", {"sub/x.pat"}, "SUB/X.PAT"},
                                           MissingScript{"BlanksOnly", {"   "}, "PATCH.PAT"}),
                         CaseName());

struct ExistingEmptyScript {
  const char* test_name;
  void (*make)(const std::string& path);
};

class ExistingEmptyScriptTest : public EndToEndTest,
                                public ::testing::WithParamInterface<ExistingEmptyScript> {};

// An empty script that was there before the run is reported as missing but left alone,
// read-only or not, and so is a device such as /dev/null reached through a link.
TEST_P(ExistingEmptyScriptTest, ReportsAndKeepsIt) {
  GetParam().make(Path("PATCH.PAT"));
  const RunResult r = Run({}, "\n");
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(SameBytes(r.standard_output, NotFound("PATCH.PAT") + "\r\n"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"PATCH.PAT"});
  EXPECT_TRUE(std::filesystem::exists(Path("PATCH.PAT")));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExistingEmptyScriptTest,
    ::testing::Values(ExistingEmptyScript{"Plain", [](const std::string& p) { WriteFile(p, ""); }},
                      ExistingEmptyScript{"ReadOnly",
                                          [](const std::string& p) {
                                            WriteFile(p, "");
                                            chmod(p.c_str(), 0444);
                                          }},
                      ExistingEmptyScript{"LinkToDevNull",
                                          [](const std::string& p) {
                                            std::filesystem::create_symlink("/dev/null", p);
                                          }}),
    CaseName());

// Standard output is not a terminal, so the message is fitted to 80 columns: an item that
// no longer fits on the line starts on the next one.
TEST_F(EndToEndTest, NotFoundMessageIsFittedToEightyColumns) {
  const std::string suffix = " are you sure you got it right?";
  struct Case {
    std::size_t name_length;
    std::string expected_line;  // with {} standing for the name
  };
  const std::vector<Case> cases = {
      {33, "I couldn't find {}" + suffix + "\r\n"},  // exactly 80 columns
      {34, "I couldn't find {}\r\n" + suffix + "\r\n"},
      {64, "I couldn't find {}\r\n" + suffix + "\r\n"},
      {65, "I couldn't find \r\n{}\r\n" + suffix + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name of " + std::to_string(c.name_length) + " characters");
    TempDir dir;
    const std::string name = std::string(c.name_length - 4, 'N') + ".PAT";
    std::string expected = c.expected_line;
    expected.replace(expected.find("{}"), 2, name);
    RunOptions options;
    options.directory = dir.path();
    options.arguments = {name};
    options.standard_input = "\r";
    const RunResult r = RunMorlack(options);
    EXPECT_TRUE(r.ExitedWith(1));
    EXPECT_TRUE(SameBytes(r.standard_output, expected + "? \r\n"));
  }
}

struct RedirectedWait {
  const char* test_name;
  const char* input;
  std::string after_prompt;  // what follows the first "? "
  bool ends_past_input;      // the wait runs out of input: the report for error 62 follows
};

class RedirectedWaitTest : public EndToEndTest,
                           public ::testing::WithParamInterface<RedirectedWait> {};

// The wait reads standard input up to CR or LF; an LF right after the CR that ended the
// previous line is passed over; a comma or text after a quoted item asks again.
TEST_P(RedirectedWaitTest, ReadsOneItem) {
  const RedirectedWait& c = GetParam();
  const RunResult r = Run({}, c.input);
  EXPECT_TRUE(r.ExitedWith(1));
  const std::string before = NotFound("PATCH.PAT") + c.after_prompt;
  if (c.ends_past_input) {
    EXPECT_TRUE(IsReport(r.standard_output, before, "Input past end of file"));
  } else {
    EXPECT_TRUE(SameBytes(r.standard_output, before));
  }
  EXPECT_TRUE(Entries().empty());
}

constexpr char kRedo[] = "\r\n\r\nRedo from start\r\n? ";

INSTANTIATE_TEST_SUITE_P(
    Inputs, RedirectedWaitTest,
    ::testing::Values(
        RedirectedWait{"Cr", "\r", "\r\n", false}, RedirectedWait{"Lf", "\n", "\r\n", false},
        RedirectedWait{"CrLf", "\r\n", "\r\n", false},
        RedirectedWait{"Text", "  some text  \r", "\r\n", false},
        RedirectedWait{"QuotedComma", " \"a,b\" \n", "\r\n", false},
        RedirectedWait{"CommaThenEnter", "a,b\r\r", std::string(kRedo) + "\r\n", false},
        RedirectedWait{"TextAfterQuote", "\"a\" b\n\n", std::string(kRedo) + "\r\n", false},
        RedirectedWait{"Empty", "", "", true}, RedirectedWait{"NoLineEnd", "abc", "", true},
        RedirectedWait{"CommaThenNothing", "a,b\r", kRedo, true},
        // The LF of the first CR LF is passed over, so the second line is the lone comma.
        RedirectedWait{"LfAfterCrPassedOver", "a,b\r\n,\r", std::string(kRedo) + kRedo, true}),
    CaseName());

// Standard input that cannot be read at all, a folder: the wait ends at once with the
// report, as at the end of input, instead of asking again for ever.
TEST_F(EndToEndTest, FolderAsStandardInputEndsTheWait) {
  std::filesystem::create_directory(Path("SUB"));
  RunOptions options;
  options.directory = dir_.path();
  options.timeout_seconds = 10;
  const std::string folder = Path("SUB");
  options.in_child = [folder] {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || dup2(fd, 0) != 0) return 77;
    close(fd);
    return 0;
  };
  const RunResult r = RunMorlack(options);
  EXPECT_FALSE(r.timed_out) << "the wait went on reading a folder";
  EXPECT_TRUE(r.ExitedWith(1)) << "status " << r.status << " signal " << r.signal;
  EXPECT_TRUE(IsReport(r.standard_output, NotFound("PATCH.PAT"), "Input past end of file"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"SUB"});
}

struct BadScriptName {
  const char* test_name;
  const char* argument;
  const char* message;
};

class BadScriptNameTest : public LeavesNothingTest,
                          public ::testing::WithParamInterface<BadScriptName> {};

// A name that cannot be opened ends the run at the probe, before any message, and leaves
// no file behind.
TEST_P(BadScriptNameTest, StopsAtTheProbe) {
  const BadScriptName& c = GetParam();
  const RunResult r = RunLeavingNothing("SUB", {c.argument});
  EXPECT_TRUE(IsReport(r.standard_output, "", c.message));
}

// Names longer than any path the host takes, one of them longer than a text value.
const std::string kLongerThanAPath(5000, 'L');
const std::string kLongerThanATextValue(40000, 'L');

INSTANTIATE_TEST_SUITE_P(
    Names, BadScriptNameTest,
    ::testing::Values(BadScriptName{"LessThan", "A<B.PAT", "Bad file name"},
                      BadScriptName{"Tab", "A\tB.PAT", "Bad file name"},
                      BadScriptName{"LeadingTab", "\tA.PAT", "Bad file name"},
                      BadScriptName{"Star", "*.PAT", "Bad file name"},
                      BadScriptName{"Question", "SUB/A?.PAT", "Bad file name"},
                      BadScriptName{"Bar", "A|B", "Bad file name"},
                      BadScriptName{"AboveRoot", "/../A.PAT", "Bad file name"},
                      BadScriptName{"MissingFolder", "NODIR/X.PAT", "Path not found"},
                      BadScriptName{"OtherDrive", "D:X", "Device unavailable"},
                      BadScriptName{"SerialPort", "COM1:", "Bad file mode"},
                      BadScriptName{"Printer", "lpt2:", "Bad file mode"},
                      BadScriptName{"Pipe", "PIPE:", "Device unavailable"},
                      BadScriptName{"Folder", "SUB", "Path/File access error"},
                      BadScriptName{"LongerThanAPath", kLongerThanAPath.c_str(), "Bad file name"},
                      BadScriptName{"LongerThanATextValue", kLongerThanATextValue.c_str(),
                                    "Bad file name"}),
    CaseName());

struct WorkFileAsScript {
  const char* test_name;
  const char* file_on_disk;
  const char* argument;
  bool through_link;  // the script is a link named LINK.PAT to the file on disk
};

class WorkFileAsScriptTest : public EndToEndTest,
                             public ::testing::WithParamInterface<WorkFileAsScript> {};

// The work file cannot be the script: opening it for output while the script is open
// fails, in any letter case and through a link, and the script is left as it was.
TEST_P(WorkFileAsScriptTest, FailsAsAlreadyOpen) {
  const WorkFileAsScript& c = GetParam();
  Write(c.file_on_disk, "keep me\n");
  if (c.through_link) std::filesystem::create_symlink(c.file_on_disk, Path("LINK.PAT"));
  const RunResult r = Run({c.argument});
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "File already open"));
  EXPECT_TRUE(SameBytes(Read(c.file_on_disk), "keep me\n"));
  EXPECT_FALSE(dir_.Exists("OUTPUT.PAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, WorkFileAsScriptTest,
    ::testing::Values(WorkFileAsScript{"UpperCase", "TEMP.TXT", "TEMP.TXT", false},
                      WorkFileAsScript{"LowerCase", "temp.txt", "temp.txt", false},
                      WorkFileAsScript{"MixedCaseOnDisk", "Temp.txt", "tEMP.txt", false},
                      WorkFileAsScript{"ThroughLink", "TEMP.TXT", "link.pat", true}),
    CaseName());

// A script of 32,768 bytes or more, of any size, fails before anything is read; the work
// file was opened first and stays, empty.
TEST_F(EndToEndTest, OversizedScriptFailsBeforeReading) {
  for (const std::size_t size : {32768u, 65535u, 65536u, 70000u}) {
    SCOPED_TRACE("script of " + std::to_string(size) + " bytes");
    TempDir dir;
    const std::string script(size, 'x');
    WriteFile(dir / "PATCH.PAT", script);
    RunOptions options;
    options.directory = dir.path();
    const RunResult r = RunMorlack(options);
    EXPECT_TRUE(r.ExitedWith(1));
    EXPECT_TRUE(IsReport(r.standard_output, "", "Illegal function call"));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "TEMP.TXT"), ""));
    EXPECT_FALSE(dir.Exists("OUTPUT.PAT"));
    EXPECT_EQ(ReadFile(dir / "PATCH.PAT").size(), size);
  }
}

// The largest script that fits, made of short lines, converts whole.
TEST_F(EndToEndTest, ScriptOfThirtyTwoThousandSevenHundredSixtySevenBytesConverts) {
  std::string script;
  std::string expected;
  for (int i = 0; script.size() + 100 <= 32767; ++i) {
    const std::string line = std::to_string(i) + std::string(99 - std::to_string(i).size(), '.');
    script += line + "\n";
    expected += line + "\r\n";
  }
  const std::string last(32767 - script.size(), 'z');
  script += last;
  expected += last + "\r\n";
  ASSERT_EQ(script.size(), 32767u);
  Write("PATCH.PAT", script);
  const RunResult r = Run();
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, ""));
  EXPECT_TRUE(Read("OUTPUT.PAT") == expected) << "OUTPUT.PAT differs from the script";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"OUTPUT.PAT", "PATCH.PAT"}));
}

}  // namespace
}  // namespace morlack::testing
