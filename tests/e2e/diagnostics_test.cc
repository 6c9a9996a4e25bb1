// The diagnostic line on standard error, through the whole program: for each way a run can
// fail here, the exact line (the file, the script's line and the directive's name where
// there is one, the reason, the hints), with standard output exactly the console it always
// was; the warnings of a run that goes on past a sure mistake; and nothing on standard
// error when a run succeeds without one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/end_to_end.h"
#include "helpers/address_sanitizer.h"

namespace morlack::testing {
namespace {

using testing::PrintTo;

namespace fs = std::filesystem;

// Runs the program on failing inputs and compares its two output streams separately. A table row
// gives the files, arguments and typed input; NamesTheFileTheLineAndTheReason lays the files out,
// lets the row's hook alter the folder, runs the program and checks status, console and diagnostic
// in turn. Failures that a table row cannot stage, such as a redirected console, a held lock or a
// lowered descriptor limit, have their own tests after the tables, and a last test checks
// successful runs. The prompt text below stops after "? " because what follows depends on the
// input: rows that send a line end add "\r\n" to it, while the row whose input ends there uses it
// bare.
constexpr char kMissingScript[] = "I couldn't find PATCH.PAT are you sure you got it right?\r\n? ";

struct DiagnosticCase {
  const char* test_name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes; folders as needed
  std::vector<std::string> arguments;
  std::string standard_input;
  std::string console;                 // standard output, or what comes before the report
  std::optional<std::string> message;  // the report that ends standard output, if any
  std::string diagnostic;              // all of standard error
  std::function<void(const TempDir&)> prepare = nullptr;  // links, modes, FIFOs
  int status = 1;                                         // 0 for a run that only warns
  bool input_terminal = false;  // standard input a terminal, Enter typed at it already
};

// In the program's child: standard input becomes a fresh pseudo-terminal with Enter typed
// ahead at it. Its other end stays open in the program, so that the input never ends.
int InputTerminalWithEnterTyped() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 77;
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0 || dup2(terminal, 0) != 0) return 77;
  close(terminal);
  return write(master, "\r", 1) == 1 ? 0 : 77;
}

// Joins the end-to-end fixture, with its folder and Run, to a parameter, so the rows of the three
// tables share one test body.
class DiagnosticTest : public EndToEndTest, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(DiagnosticTest, NamesTheFileTheLineAndTheReason) {
  const DiagnosticCase& c = GetParam();
  for (const auto& [name, bytes] : c.files) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    Write(name, bytes);
  }
  if (c.prepare) c.prepare(dir_);
  RunResult r;
  if (c.input_terminal) {
    RunOptions options;
    options.directory = dir_.path();
    options.arguments = c.arguments;
    options.in_child = InputTerminalWithEnterTyped;
    r = RunMorlack(options);
    if (r.ExitedWith(77)) GTEST_SKIP() << "no pseudo-terminal";
  } else {
    r = Run(c.arguments, c.standard_input);
  }
  EXPECT_TRUE(r.ExitedWith(c.status)) << "status " << r.status;
  if (c.message) {
    EXPECT_TRUE(IsReport(r.standard_output, c.console, *c.message));
  } else {
    EXPECT_TRUE(SameBytes(r.standard_output, c.console));
  }
  EXPECT_TRUE(SameBytes(r.standard_error, c.diagnostic));
}

// Takes the character first and the count second, the reverse of the std::string constructor it
// calls.
std::string Repeated(char c, std::size_t count) { return std::string(count, c); }

// 108 lines of comment.
const std::string kCommentLines108 = [] {
  std::string lines;
  for (int i = 0; i < 108; ++i) lines += "; comment\r\n";
  return lines;
}();

// A name's current folder, 10,000 times over.
const std::string kRepeatedFolder = [] {
  // Gives 20,000 bytes. "morlack: " takes 9 of the 16,384 that the diagnostic line may hold, so
  // 16,375 bytes of this text remain and neither the file name nor the reason is reached; the line
  // end comes on top of the limit. Upper-casing leaves "./" as it is, so the same constant also
  // serves for the expected console.
  std::string folders;
  for (int i = 0; i < 10000; ++i) folders += "./";
  return folders;
}();

INSTANTIATE_TEST_SUITE_P(
    NotFound, DiagnosticTest,
    ::testing::Values(
        DiagnosticCase{"MissingScript",
                       {},
                       {},
                       "\n",
                       std::string(kMissingScript) + "\r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT: No such file or directory\n"},
        DiagnosticCase{"EmptyScript",
                       {{"PATCH.PAT", ""}},
                       {},
                       "\n",
                       std::string(kMissingScript) + "\r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT: is empty\n"},
        // The script is named as typed; the console shows it upper-cased.
        DiagnosticCase{"ScriptNameAsTyped",
                       {{"scripts/other.pat", ""}},
                       {"scripts/game.pat"},
                       "\n",
                       "I couldn't find SCRIPTS/GAME.PAT are you sure you got it right?\r\n? \r\n",
                       std::nullopt,
                       "morlack: scripts/game.pat: No such file or directory\n"},
        DiagnosticCase{"ScriptNameLikeAnOption",
                       {},
                       {"-h"},
                       "\n",
                       "I couldn't find -H are you sure you got it right?\r\n? \r\n",
                       std::nullopt,
                       "morlack: -h: No such file or directory; morlack takes one script name; "
                       "see --help\n"},
        // A glob that gave several names: the whole command line is one name.
        DiagnosticCase{"ScriptNameOfSeveralWords",
                       {{"ONE.PAT", "x"}, {"TWO.PAT", "x"}},
                       {"ONE.PAT", "TWO.PAT"},
                       "\n",
                       "I couldn't find ONE.PAT TWO.PAT are you sure you got it right?\r\n? \r\n",
                       std::nullopt,
                       "morlack: ONE.PAT TWO.PAT: No such file or directory; morlack takes one "
                       "script name (the whole command line is the name)\n"},
        // At a terminal the prompt waits for Enter, and the line says so; standard output,
        // redirected here, keeps its bytes.
        DiagnosticCase{"MissingScriptWithInputAtATerminal",
                       {},
                       {},
                       "",
                       std::string(kMissingScript) + "\r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT: No such file or directory; the run ends: press Enter\n",
                       nullptr,
                       1,
                       true},
        DiagnosticCase{"MissingBinaryWithInputAtATerminal",
                       {{"PATCH.PAT", "%patchfile $C000 NOPE.BIN\r\n"}},
                       {},
                       "",
                       "Cannot find file NOPE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: NOPE.BIN: No such file or directory; the run ends: "
                       "press Enter\n",
                       nullptr,
                       1,
                       true},
        // An address of two characters took the name's first two, and skipped its third.
        DiagnosticCase{"AddressShorterThanFourCharacters",
                       {{"PATCH.PAT", "%patchfile $AB F4.BIN\r\n"}, {"F4.BIN", "x"}},
                       {},
                       "\n",
                       "Cannot find file .BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: .BIN: No such file or directory; the address is "
                       "shorter than four characters: '$AB F' was taken as the address and '4' "
                       "skipped\n"},
        DiagnosticCase{"NoBlankAfterTheAddress",
                       {{"PATCH.PAT", "%patchfile $C000LOGO.BIN\r\n"}, {"LOGO.BIN", "x"}},
                       {},
                       "\n",
                       "Cannot find file OGO.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: OGO.BIN: No such file or directory; the address is "
                       "not four hex digits and a blank: '$C000' was taken as the address and 'L' "
                       "skipped\n"},
        // An address that is no number took nothing of the name: the file is just missing.
        DiagnosticCase{"AddressNotHexBeforeAMissingFile",
                       {{"PATCH.PAT", "%patchfile $C0G0 NOPE.BIN\r\n"}},
                       {},
                       "\n",
                       "Cannot find file NOPE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: NOPE.BIN: No such file or directory\n"},
        // Redirected, the console keeps every byte of the name; standard error shows its
        // control byte escaped.
        DiagnosticCase{"DeleteByteInTheName",
                       {{"PATCH.PAT", "%patchfile $C000 X\x7fY.BIN\r\n"}},
                       {},
                       "\n",
                       "Cannot find file X\x7fY.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: X\\177Y.BIN: No such file or directory\n"},
        DiagnosticCase{"MissingBinary",
                       {{"PATCH.PAT", "; a\r\n; b\r\n%patchfile $C000 NOPE.BIN\r\n"}},
                       {},
                       "\n",
                       "Cannot find file NOPE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:3: NOPE.BIN: No such file or directory\n"},
        DiagnosticCase{"EmptyBinary",
                       {{"PATCH.PAT", "; a\n%patchfile $C000 empty.bin\n"}, {"EMPTY.BIN", ""}},
                       {},
                       "\n",
                       "Cannot find file empty.bin\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:2: empty.bin: is empty\n"},
        DiagnosticCase{"MissingBinaryOnLineOneHundredAndNine",
                       {{"PATCH.PAT", kCommentLines108 + "%patchfile $C000 NOPE.BIN\r\n"}},
                       {},
                       "\n",
                       "Cannot find file NOPE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:109: NOPE.BIN: No such file or directory\n"},
        // Lines end in CR alone: the line count is the script's all the same.
        DiagnosticCase{"MissingBinaryAfterCarriageReturns",
                       {{"PATCH.PAT", "one\rtwo\r%patchfile $C000 NOPE.BIN\r"}},
                       {},
                       "\n",
                       "Cannot find file NOPE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:3: NOPE.BIN: No such file or directory\n"},
        DiagnosticCase{
            "BinaryBesideTheScriptInAnotherFolder",
            {{"scripts/game.pat", "%patchfile $C000 DATA.BIN\r\n"}, {"scripts/DATA.BIN", "x"}},
            {"scripts/game.pat"},
            "\n",
            "Cannot find file DATA.BIN\r\n? \r\n",
            std::nullopt,
            "morlack: scripts/game.pat:1: DATA.BIN: No such file or directory; names "
            "are looked up from the current folder, not the script's\n"},
        // The folder parts of a name take no room in a path but do in the line, which is
        // cut at 16 KiB.
        DiagnosticCase{"LineCutAtSixteenKiB",
                       {},
                       {kRepeatedFolder + "x.pat"},
                       "\n",
                       "I couldn't find \r\n" + kRepeatedFolder +
                           "X.PAT\r\n are you sure you got it right?\r\n? \r\n",
                       std::nullopt,
                       ("morlack: " + kRepeatedFolder).substr(0, 16384) + "\n"},
        // Nothing of that name beside the script either, or only a folder: no hint.
        DiagnosticCase{"NothingBesideTheScript",
                       {{"scripts/game.pat", "%patchfile $C000 DATA.BIN\r\n"}},
                       {"scripts/game.pat"},
                       "\n",
                       "Cannot find file DATA.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: scripts/game.pat:1: DATA.BIN: No such file or directory\n"},
        DiagnosticCase{
            "FolderBesideTheScript",
            {{"scripts/game.pat", "%patchfile $C000 DATA\r\n"}, {"scripts/DATA/KEEP", ""}},
            {"scripts/game.pat"},
            "\n",
            "Cannot find file DATA\r\n? \r\n",
            std::nullopt,
            "morlack: scripts/game.pat:1: DATA: No such file or directory\n"},
        // A name from the root is not looked for beside the script.
        DiagnosticCase{"NameFromTheRootIsNotLookedForBesideTheScript",
                       {{"scripts/game.pat", "%patchfile $C000 /NOT-THERE.BIN\r\n"},
                        {"scripts/NOT-THERE.BIN", "x"}},
                       {"scripts/game.pat"},
                       "\n",
                       "Cannot find file /NOT-THERE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: scripts/game.pat:1: /NOT-THERE.BIN: No such file or directory\n"},
        // Without a folder in the script's name nothing lies beside it, whatever files
        // start like the script's name; a drive alone names the current folder.
        DiagnosticCase{"ScriptWithoutAFolder",
                       {{"PATCH.PAT", "%patchfile $C000 NOPE.BIN\r\n"},
                        {"PNOPE.BIN", "x"},
                        {"PANOPE.BIN", "x"}},
                       {},
                       "\n",
                       "Cannot find file NOPE.BIN\r\n? \r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: NOPE.BIN: No such file or directory\n"},
        DiagnosticCase{
            "ScriptOnTheCurrentDrive",
            {{"x.pat", "%patchfile $C000 NOPE.BIN\r\n"}, {"cNOPE.BIN", "x"}, {"xNOPE.BIN", "x"}},
            {"c:x.pat"},
            "\n",
            "Cannot find file NOPE.BIN\r\n? \r\n",
            std::nullopt,
            "morlack: c:x.pat:1: NOPE.BIN: No such file or directory\n"},
        DiagnosticCase{"InputEndsAtThePrompt",
                       {},
                       {},
                       "",
                       kMissingScript,
                       "Input past end of file",
                       "morlack: PATCH.PAT: No such file or directory\n"
                       "morlack: standard input ended before a line end at the prompt\n"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    ScriptLines, DiagnosticTest,
    ::testing::Values(
        DiagnosticCase{"DirectiveWithoutDollar",
                       {{"PATCH.PAT", "text\r\n%patchfile C000 X.BIN\r\n"}},
                       {},
                       "",
                       "",
                       "Illegal function call",
                       "morlack: PATCH.PAT:2: the directive needs a '$' and five characters after "
                       "it\n"},
        DiagnosticCase{"DirectiveTooShortAfterDollar",
                       {{"PATCH.PAT", "%patchfile $C0\r\n"}},
                       {},
                       "",
                       "",
                       "Illegal function call",
                       "morlack: PATCH.PAT:1: the directive needs a '$' and five characters after "
                       "it\n"},
        DiagnosticCase{"DirectiveWithoutFileName",
                       {{"PATCH.PAT", "x\n\n%patchfile $C000 \r\n"}},
                       {},
                       "",
                       "",
                       "Bad file name or number",
                       "morlack: PATCH.PAT:3: the directive has no file name after its address\n"},
        // The address took the blank and the name's only character: the stop says so.
        DiagnosticCase{"NoFileNameLeftAfterAShortAddress",
                       {{"PATCH.PAT", "%patchfile $AB X \r\n"}},
                       {},
                       "",
                       "",
                       "Bad file name or number",
                       "morlack: PATCH.PAT:1: the directive has no file name after its address; "
                       "the address is shorter than four characters: '$AB X' was taken as the "
                       "address\n"},
        DiagnosticCase{"TabBeforeTheName",
                       {{"PATCH.PAT", "%patchfile $C000 \tX.BIN\r\n"}},
                       {},
                       "",
                       "",
                       "Bad file name",
                       "morlack: PATCH.PAT:1: \\tX.BIN: not a valid file name; '\\t' is not "
                       "allowed in a name\n"},
        // Only blanks are trimmed: a tab after the name is part of it, shown escaped.
        DiagnosticCase{"TabAfterTheName",
                       {{"PATCH.PAT", "%patchfile $C000 F1.BIN\t\r\n"}},
                       {},
                       "",
                       "",
                       "Bad file name",
                       "morlack: PATCH.PAT:1: F1.BIN\\t: not a valid file name; '\\t' is not "
                       "allowed in a name\n"},
        DiagnosticCase{"CommentAfterTheName",
                       {{"PATCH.PAT", "%patchfile $C000 F1.BIN ; the logo\r\n"}},
                       {},
                       "",
                       "",
                       "Bad file name",
                       "morlack: PATCH.PAT:1: F1.BIN ; the logo: not a valid file name; a comment "
                       "cannot follow the name: ';' is not allowed in a name\n"},
        // Control bytes of the script never reach standard error raw: a terminal would take
        // them as commands (here: set the window title, then turn red).
        DiagnosticCase{"ControlBytesInTheName",
                       {{"PATCH.PAT", "%patchfile $C000 X\033]0;TITLE\007\033[31mRED\x7f\r\n"}},
                       {},
                       "",
                       "",
                       "Bad file name",
                       "morlack: PATCH.PAT:1: X\\033]0;TITLE\\a\\033[31mRED\\177: not a valid "
                       "file name; '\\033' is not allowed in a name\n"},
        DiagnosticCase{"DeviceAsBinary",
                       {{"PATCH.PAT", "; x\r\n%patchfile $C000 LPT1:\r\n"}},
                       {},
                       "",
                       "",
                       "Bad file mode",
                       "morlack: PATCH.PAT:2: LPT1:: names a device, not a file\n"},
        DiagnosticCase{"LineTooLong",
                       {{"PATCH.PAT", Repeated('a', 32767)}},
                       {},
                       "",
                       "",
                       "Illegal function call",
                       "morlack: PATCH.PAT:1: line longer than 32,766 bytes\n"},
        DiagnosticCase{"LineOutOfStringSpace",
                       {{"PATCH.PAT", "x\r\n" + Repeated('a', 30100) + "\r\n"}},
                       {},
                       "",
                       "",
                       "Out of string space",
                       "morlack: PATCH.PAT:2: line too long to be held beside the script (out "
                       "of string space)\n"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Files, DiagnosticTest,
    ::testing::Values(
        DiagnosticCase{"ScriptTooLong",
                       {{"PATCH.PAT", Repeated('a', 32768)}},
                       {},
                       "",
                       "",
                       "Illegal function call",
                       "morlack: PATCH.PAT: is longer than 32,767 bytes; split it into scripts of "
                       "at most 32,767 bytes\n"},
        DiagnosticCase{"BadScriptName",
                       {},
                       {"BAD*NAME"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: BAD*NAME: not a valid file name; '*' is not allowed in a name\n"},
        DiagnosticCase{"ControlBytesInTheScriptName",
                       {},
                       {"a\tb\x1b\x1f"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: a\\tb\\033\\037: not a valid file name; '\\t' is not allowed "
                       "in a name\n"},
        // Every control byte with a letter of its own is shown by it, the rest in octal.
        DiagnosticCase{"EveryEscapeInTheScriptName",
                       {},
                       {"a\a\b\x7f\n\v\f"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: a\\a\\b\\177\\n\\v\\f: not a valid file name; '\\a' is not "
                       "allowed in a name\n"},
        // The script's name ends at a carriage return; the dependency file's is taken whole.
        DiagnosticCase{"CarriageReturnInTheDependencyFileName",
                       {{"PATCH.PAT", "x\r\n"}},
                       {"--depfile=d\rx"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: d\\rx: not a valid file name; '\\r' is not allowed in a name\n"},
        // A semicolon is told apart as a comment only after a directive's name.
        DiagnosticCase{"SemicolonInTheScriptName",
                       {},
                       {"a;b"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: a;b: not a valid file name; ';' is not allowed in a name\n"},
        // A name as long as a text value is named (cut to 4,096 bytes); a longer one is
        // refused before it is held.
        DiagnosticCase{"ScriptNameAsLongAsATextValue",
                       {},
                       {Repeated('n', 32767)},
                       "",
                       "",
                       "Bad file name",
                       "morlack: " + Repeated('n', 4096) + ": not a valid file name\n"},
        DiagnosticCase{"ScriptNameLongerThanATextValue",
                       {},
                       {Repeated('n', 32768)},
                       "",
                       "",
                       "Bad file name",
                       "morlack: not a valid file name\n"},
        DiagnosticCase{"OptionWithABadByte",
                       {},
                       {"--width=80"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: --width=80: not a valid file name; '=' is not allowed in a "
                       "name; morlack takes one script name; see --help\n"},
        // The dependency file's name is checked before the conversion, and a file of the
        // run is never taken for it. The name is taken exactly as given, as make takes it.
        DiagnosticCase{"DependencyFileWithoutAName",
                       {{"PATCH.PAT", "x\r\n"}},
                       {"--depfile="},
                       "",
                       "",
                       "Bad file name or number",
                       "morlack: --depfile= names no file\n"},
        DiagnosticCase{"DependencyFileWithABadName",
                       {{"PATCH.PAT", "x\r\n"}},
                       {"--depfile=deps|x"},
                       "",
                       "",
                       "Bad file name",
                       "morlack: deps|x: not a valid file name; '|' is not allowed in a name\n"},
        DiagnosticCase{"DependencyFileInAMissingFolder",
                       {{"PATCH.PAT", "x\r\n"}},
                       {"--depfile=nodir/x.d"},
                       "",
                       "",
                       "Path not found",
                       "morlack: nodir/x.d: No such file or directory\n"},
        // The hint of a name like an option is the script's alone.
        DiagnosticCase{"DependencyFileLikeAnOptionInAMissingFolder",
                       {{"PATCH.PAT", "x\r\n"}},
                       {"--depfile=-nodir/x.d"},
                       "",
                       "",
                       "Path not found",
                       "morlack: -nodir/x.d: No such file or directory\n"},
        DiagnosticCase{"DependencyFileUnderAFile",
                       {{"PATCH.PAT", "x\r\n"}, {"NOTDIR", ""}},
                       {"--depfile=NOTDIR/x.d"},
                       "",
                       "",
                       "Path not found",
                       "morlack: NOTDIR/x.d: Not a directory\n"},
        DiagnosticCase{"DependencyFileIsTheScript",
                       {{"PATCH.PAT", "x\r\n"}},
                       {"--depfile=PATCH.PAT"},
                       "",
                       "",
                       "File already open",
                       "morlack: PATCH.PAT: is a file this run reads or writes, not a dependency "
                       "file\n"},
        DiagnosticCase{"DependencyFileIsAFolder",
                       {{"PATCH.PAT", "x\r\n"}, {"SUB/KEEP", ""}},
                       {"--depfile=SUB"},
                       "",
                       "",
                       "Path/File access error",
                       "morlack: SUB: Is a directory\n"},
        DiagnosticCase{"DeviceAsScript",
                       {},
                       {"KYBD:"},
                       "",
                       "",
                       "Bad file mode",
                       "morlack: KYBD:: names a device, not a file\n"},
        DiagnosticCase{"OtherDrive",
                       {},
                       {"D:X.PAT"},
                       "",
                       "",
                       "Device unavailable",
                       "morlack: D:X.PAT: no such drive or device\n"},
        DiagnosticCase{"FolderAsScript",
                       {{"SUB/KEEP", ""}},
                       {"SUB"},
                       "",
                       "",
                       "Path/File access error",
                       "morlack: SUB: Is a directory\n"},
        DiagnosticCase{"CurrentFolderAsScript",
                       {},
                       {"."},
                       "",
                       "",
                       "Path/File access error",
                       "morlack: .: Is a directory\n"},
        DiagnosticCase{"MissingFolderOnThePath",
                       {},
                       {"nodir/x.pat"},
                       "",
                       "",
                       "Path not found",
                       "morlack: nodir/x.pat: No such file or directory\n"},
        DiagnosticCase{"ScriptIsTheWorkFile",
                       {{"TEMP.TXT", "x\r\n"}},
                       {"temp.txt"},
                       "",
                       "",
                       "File already open",
                       "morlack: TEMP.TXT: is open already as another file of this run\n"},
        DiagnosticCase{"ReadOnlyWorkFile",
                       {{"PATCH.PAT", "x\r\n"}, {"TEMP.TXT", ""}},
                       {},
                       "",
                       "",
                       "Path/File access error",
                       "morlack: TEMP.TXT: is read-only\n",
                       [](const TempDir& dir) { chmod((dir / "TEMP.TXT").c_str(), 0444); }},
        // A folder in the work file's place is a folder before it is read-only.
        DiagnosticCase{"WorkFileIsAReadOnlyFolder",
                       {{"PATCH.PAT", "x\r\n"}},
                       {},
                       "",
                       "",
                       "Path/File access error",
                       "morlack: TEMP.TXT: Is a directory\n",
                       [](const TempDir& dir) {
                         ASSERT_EQ(mkdir((dir / "TEMP.TXT").c_str(), 0700), 0);
                         ASSERT_EQ(chmod((dir / "TEMP.TXT").c_str(), 0555), 0);
                       }},
        DiagnosticCase{"ReadOnlyOutput",
                       {{"PATCH.PAT", "x\r\n"}, {"OUTPUT.PAT", "old"}},
                       {},
                       "",
                       "",
                       "Path/File access error",
                       "morlack: OUTPUT.PAT: is read-only\n",
                       [](const TempDir& dir) { chmod((dir / "OUTPUT.PAT").c_str(), 0444); }},
        DiagnosticCase{"OutputOnAFullDisk",
                       {{"PATCH.PAT", "x\r\n"}},
                       {},
                       "",
                       "",
                       "Disk full",
                       "morlack: OUTPUT.PAT: No space left on device\n",
                       [](const TempDir& dir) {
                         ASSERT_EQ(symlink("/dev/full", (dir / "OUTPUT.PAT").c_str()), 0);
                       }},
        DiagnosticCase{
            "OutputIsAFifoNothingReads",
            {{"PATCH.PAT", "x\r\n"}},
            {},
            "",
            "",
            "Device unavailable",
            "morlack: OUTPUT.PAT: No such device or address\n",
            [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "OUTPUT.PAT").c_str(), 0644), 0); }}),
    CaseName());

// Sure mistakes that the conversion passes: each is warned of on the line of the script it
// stands on, and the run goes on to its end as it always did.
INSTANTIATE_TEST_SUITE_P(
    Warnings, DiagnosticTest,
    ::testing::Values(
        DiagnosticCase{"DirectiveWordInAnotherLetterCase",
                       {{"PATCH.PAT", "; x\r\n%PatchFile $C000 BORDER.BIN\r\n"}},
                       {},
                       "",
                       "",
                       std::nullopt,
                       "morlack: PATCH.PAT:2: warning: '%PatchFile' is not a directive (only "
                       "'%patchfile' in small letters is); the line is copied as it is\n",
                       nullptr,
                       0},
        DiagnosticCase{"AddressOfFiveDigits",
                       {{"PATCH.PAT", "%patchfile $12345 F3.BIN\r\n"}, {"F3.BIN", "x"}},
                       {},
                       "",
                       "Writing F3.BIN to patch...done.\r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: warning: the address is not four hex digits and a "
                       "blank: '$1234' was taken as the address and '5' skipped\n",
                       nullptr,
                       0},
        DiagnosticCase{"AddressNotHex",
                       {{"PATCH.PAT", "x\n%patchfile $C0G0 A.BIN\n"}, {"A.BIN", "x"}},
                       {},
                       "",
                       "Writing A.BIN to patch...done.\r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:2: warning: the address is not four hex digits and a "
                       "blank: '$C0G0' was taken as the address\n",
                       nullptr,
                       0},
        DiagnosticCase{"AddressShorterThanFourCharactersBeforeAFile",
                       {{"PATCH.PAT", "%patchfile $AB F4.BIN\r\n"}, {".BIN", "x"}},
                       {},
                       "",
                       "Writing .BIN to patch...done.\r\n",
                       std::nullopt,
                       "morlack: PATCH.PAT:1: warning: the address is shorter than four "
                       "characters: '$AB F' was taken as the address and '4' skipped\n",
                       nullptr,
                       0},
        // Lower-case hex digits and a tab after the address are no mistakes.
        DiagnosticCase{"LowerCaseDigitsAndATabAreNoMistakes",
                       {{"PATCH.PAT", "%patchfile $c0de A.BIN\r\n%patchfile $C000\tA.BIN\r\n"},
                        {"A.BIN", "x"}},
                       {},
                       "",
                       "Writing A.BIN to patch...done.\r\nWriting A.BIN to patch...done.\r\n",
                       std::nullopt,
                       "",
                       nullptr,
                       0},
        // A warning, then a stop: each on its own line, in the order of the script.
        DiagnosticCase{
            "WarningBeforeAStop",
            {{"PATCH.PAT", "%patchfile $C0G0 A.BIN\r\n%patchfile $C000 *.BIN\r\n"}, {"A.BIN", "x"}},
            {},
            "",
            "Writing A.BIN to patch...done.\r\n",
            "Bad file name",
            "morlack: PATCH.PAT:1: warning: the address is not four hex digits and a "
            "blank: '$C0G0' was taken as the address\n"
            "morlack: PATCH.PAT:2: *.BIN: not a valid file name; '*' is not allowed in "
            "a name\n"}),
    CaseName());

// Standard output sent into OUTPUT.PAT: the console is in that file, the diagnostic is not.
TEST_F(EndToEndTest, StandardOutputIntoTheOutputFile) {
  // An ordinary script that would convert without trouble, so the failure can come just from where
  // standard output goes.
  Write("PATCH.PAT", "x\r\n");
  RunOptions options;
  options.directory = dir_.path();
  options.program = "/bin/sh";
  // With -c the argument after the command text becomes $0, so the program's path reaches the
  // shell without being pasted into the command, and the quotes keep a path with blanks whole. The
  // exec puts the program in the shell's place, so the status seen is the program's own.
  options.arguments = {"-c", "exec \"$0\" > OUTPUT.PAT", ProgramPath()};
  const RunResult r = RunMorlack(options);
  EXPECT_TRUE(r.ExitedWith(1));
  // The redirection sends the console into the file, so the report is looked for there and not in
  // r.standard_output. Finding it from the first byte also shows that the run did not write its
  // conversion over it.
  EXPECT_TRUE(IsReport(Read("OUTPUT.PAT"), "", "File already open"));
  EXPECT_TRUE(SameBytes(r.standard_error, "morlack: OUTPUT.PAT: is where standard output goes\n"));
}

// A folder another run converts in: its lock is held here the way a run holds it.
TEST_F(EndToEndTest, FolderLockedByAnotherRun) {
  Write("PATCH.PAT", "x\r\n");
  // An flock lock belongs to the open file, not to the process, so the program's own open of the
  // folder conflicts with this one although the test started it. O_CLOEXEC keeps this descriptor
  // out of the program, so the lock stays with the test alone.
  const int folder = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // LOCK_NB makes a lock that cannot be had fail the assertion at once instead of hanging the
  // test.
  ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  const RunResult r = Run();
  // Closing releases the lock, so it must wait until the run has ended.
  close(folder);
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_TRUE(IsReport(r.standard_output, "", "Permission denied"));
  // The diagnostic gives the folder's resolved path, so the expected text is resolved too;
  // otherwise a temporary folder reached through a symbolic link would not match.
  EXPECT_TRUE(SameBytes(r.standard_error, "morlack: " + fs::canonical(dir_.path()).string() +
                                              ": is in use; another morlack is converting in "
                                              "this folder\n"));
  // The refusal has to come before any file is made: neither TEMP.TXT nor OUTPUT.PAT may appear in
  // a folder that another run is using.
  EXPECT_EQ(Entries(), std::vector<std::string>{"PATCH.PAT"});
}

// No descriptor left for the work file while the script is open.
TEST_F(EndToEndTest, NoDescriptorForTheWorkFile) {
  // GTEST_SKIP returns from the test, so nothing below runs. The count of descriptors must be
  // exact here, and a runtime that holds some itself would upset it.
  if (MORLACK_EMULATED) GTEST_SKIP() << "the emulator holds descriptors of its own";
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own this early";
  Write("PATCH.PAT", "x\r\n");
  RunOptions options;
  options.directory = dir_.path();
  // Standard streams, the folder's lock and the script: the work file finds no room.
  options.in_child = [] {
    // Descriptors inherited from the test process would take up the low numbers and make an
    // earlier open fail instead of the work file's.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The limit is one above the highest number allowed, so 5 permits 0 to 4: three standard
    // streams, the folder's lock and the script. The work file would be the sixth and gets EMFILE.
    // With 4 the script could not be opened, and with 6 the work file could.
    const rlimit files{5, 5};
    return setrlimit(RLIMIT_NOFILE, &files) == 0 ? 0 : 77;
  };
  const RunResult r = RunMorlack(options);
  // 77 is what the child's hook returns when the limit cannot be set. The failure was then never
  // staged, so the test is skipped rather than failed.
  if (r.ExitedWith(77)) GTEST_SKIP() << "cannot lower RLIMIT_NOFILE";
  EXPECT_TRUE(r.ExitedWith(1)) << r.standard_error;
  EXPECT_TRUE(IsReport(r.standard_output, "", "Too many files"));
  // The diagnostic names TEMP.TXT, which proves that the script was opened and that the limit
  // struck at the intended file.
  EXPECT_TRUE(SameBytes(r.standard_error, "morlack: TEMP.TXT: Too many open files\n"));
}

// Success, the example, --help: standard error stays empty.
TEST_F(EndToEndTest, SuccessWritesNothingOnStandardError) {
  // Has a plain line and a directive, so both copying a line and listing a binary are covered by
  // the check for silence.
  Write("PATCH.PAT", "; listing\r\n%patchfile $C000 A.BIN\r\n");
  Write("A.BIN", "ab");
  const RunResult converted = Run();
  EXPECT_TRUE(converted.ExitedWith(0));
  // Checking the progress line as well shows that the conversion really ran, so an empty standard
  // error is not just the sign of a run that did nothing.
  EXPECT_TRUE(SameBytes(converted.standard_output, "Writing A.BIN to patch...done.\r\n"));
  EXPECT_TRUE(SameBytes(converted.standard_error, ""));
  // Runs in the same folder, where a valid PATCH.PAT still lies. The help text itself is not
  // compared here, just the status and the silence on standard error.
  const RunResult help = Run({"--help"});
  EXPECT_TRUE(help.ExitedWith(0));
  EXPECT_TRUE(SameBytes(help.standard_error, ""));
}

}  // namespace
}  // namespace morlack::testing
