// Faults injected into the real built program by a preloaded library (tests/shim) that
// fails one chosen open, read, write or close of one file. Each case checks the report and
// its diagnostic, the exit status and what the files kept, that the library really met the call,
// and that the in-process test host, given the same fault, makes the program print exactly the same
// console text: so the program's file I/O goes through the very calls that host models.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "conversion/program.h"
#include "helpers/cooked_terminal.h"
#include "helpers/expected_listing.h"
#include "helpers/fault_host.h"
#include "helpers/is_prefix.h"
#include "helpers/preloaded_library.h"
#include "helpers/pty_session.h"
#include "helpers/run_program.h"
#include "helpers/screen.h"
#include "helpers/show_bytes.h"
#include "reliability/child_setup.h"
#include "reliability/scenario.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

// Two blocks of the binary, so the listing is written in more than one piece.
constexpr std::size_t kBinarySize = 200000;

// What OUTPUT.PAT holds after the faulted run.
enum class Kept {
  kNothing,     // never made
  kBreaksOff,   // a part of the clean one that breaks off inside the listing
  kEverything,  // the whole clean one
};

struct ShimCase {
  const char* name;
  const char* op;     // FAULT_OP
  int nth;            // which call of that kind on the file fails
  const char* error;  // FAULT_ERRNO
  int error_value;
  const char* file;  // FAULT_PATH
  CallKind kind;     // the same call for the test host
  const char* message;
  const char* diagnostic;  // standard error
  Kept output;
};

const ShimCase kCases[] = {
    {"ThirdOutputWriteFails", "write", 3, "EIO", EIO, "OUTPUT.PAT", CallKind::kWrite,
     "Device I/O error", "morlack: OUTPUT.PAT: Input/output error\n", Kept::kBreaksOff},
    {"OutputOpenIsRefused", "open", 1, "EACCES", EACCES, "OUTPUT.PAT", CallKind::kOpen,
     "Path/File access error", "morlack: OUTPUT.PAT: Permission denied\n", Kept::kNothing},
    {"SecondBinaryReadFails", "read", 2, "EIO", EIO, "DATA.BIN", CallKind::kRead,
     "Device I/O error", "morlack: PATCH.PAT:2: DATA.BIN: Input/output error\n", Kept::kBreaksOff},
    {"WorkFileWriteFindsTheDiskFull", "write", 1, "ENOSPC", ENOSPC, "TEMP.TXT", CallKind::kWrite,
     "Disk full", "morlack: TEMP.TXT: No space left on device\n", Kept::kNothing},
    {"OutputCloseFails", "close", 1, "EIO", EIO, "OUTPUT.PAT", CallKind::kClose, "Device I/O error",
     "morlack: OUTPUT.PAT: Input/output error\n", Kept::kEverything},
    // The work file gone between its two passes.
    {"WorkFileGoneAtItsSecondOpen", "open", 2, "ENOENT", ENOENT, "TEMP.TXT", CallKind::kOpen,
     "File not found", "morlack: TEMP.TXT: No such file or directory\n", Kept::kNothing},
};

// Names the case in test listings, instead of its bytes.
void PrintTo(const ShimCase& c, std::ostream* out) {
  *out << c.op << " " << c.nth << " of " << c.file << " fails with " << c.error;
}

// One line of the library's log: "write 3 4096", "write 3 4096 fails errno 5" or
// "tcsetattr 1 blocked 1 15 20".
struct LoggedCall {
  std::string op;
  int number = 0;
  long bytes = -1;
  int failed_with = 0;       // 0: did not fail
  std::vector<int> blocked;  // the signals blocked at a tcsetattr
};

struct ShimLog {
  bool loaded = false;
  std::vector<LoggedCall> calls;

  int Count(const std::string& op) const {
    int n = 0;
    for (const LoggedCall& call : calls) n += call.op == op;
    return n;
  }
};

ShimLog ReadShimLog(const std::string& path) {
  ShimLog log;
  if (!fs::exists(path)) return log;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "loaded") {
      log.loaded = true;
      continue;
    }
    std::istringstream words(line);
    LoggedCall call;
    words >> call.op >> call.number;
    std::string word;
    bool signals = false;  // the words after "blocked" are signal numbers
    while (words >> word) {
      if (word == "fails") {
        words >> word >> call.failed_with;  // "errno N"
      } else if (word == "blocked") {
        signals = true;
      } else if (signals) {
        call.blocked.push_back(std::stoi(word));
      } else {
        call.bytes = std::stol(word);
      }
    }
    log.calls.push_back(call);
  }
  return log;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

struct InProcessRun {
  int status = -1;
  std::string console;
  bool has_output = false;
  std::string output;  // OUTPUT.PAT
};

// Runs the program inside this process on host, in a fresh scenario folder.
InProcessRun RunInProcess(FaultHost& host) {
  TempDir folder;
  WriteScenario(folder, kBinarySize);
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  InProcessRun run;
  run.status = conversion::RunProgram(host, {});
  fs::current_path(previous);
  run.console = host.standard_output;
  run.has_output = folder.Exists("OUTPUT.PAT");
  if (run.has_output) run.output = folder.Read("OUTPUT.PAT");
  return run;
}

// Runs the built program in folder with the library preloaded and set up by faults.
RunResult RunWithShim(const TempDir& folder,
                      std::vector<std::pair<std::string, std::string>> faults) {
  RunOptions options;
  options.directory = folder.path();
  options.in_child = [faults] {
    setenv("LD_PRELOAD", MORLACK_FAULT_SHIM_PATH, 1);
    for (const auto& [name, value] : faults) setenv(name.c_str(), value.c_str(), 1);
    setenv("ASAN_OPTIONS", AsanOptionsWithTheLibrary().c_str(), 1);
    return 0;
  };
  return RunMorlack(options);
}

// Runs the program inside this process on host, in folder; the exit status.
int RunInFolder(FaultHost& host, const TempDir& folder) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const int status = conversion::RunProgram(host, {});
  fs::current_path(previous);
  return status;
}

// The errno of a name the cases use.
int ErrnoNamed(const std::string& name) {
  if (name == "EIO") return EIO;
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EOPNOTSUPP") return EOPNOTSUPP;
  if (name == "EWOULDBLOCK") return EWOULDBLOCK;
  if (name == "ENOLCK") return ENOLCK;
  if (name == "EMFILE") return EMFILE;
  ADD_FAILURE() << "no errno named " << name;
  return EIO;
}

// Whether place is a report's place as it ends standard output: four hexadecimal digits
// (the offset after "1F3A:") and CR LF.
::testing::AssertionResult IsPlaceAtTheEnd(const std::string& place) {
  bool digits = place.size() == 6;
  for (int i = 0; digits && i < 4; ++i) digits = IsHexDigit(place[i]);
  if (digits && place.substr(4) == "\r\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no place at the end: " << ShowBytes(place);
}

// The bytes of the writes before the nth one, as the counting run logged them.
std::size_t BytesWrittenBefore(const ShimLog& log, int nth) {
  std::size_t before = 0;
  for (const LoggedCall& call : log.calls) {
    if (call.op == "write" && call.number < nth) before += call.bytes;
  }
  return before;
}

class PreloadShim : public ::testing::TestWithParam<ShimCase> {
 protected:
  // A run with the library loaded but failing nothing: it sees the calls and changes
  // nothing.
  void CountTheCallsOfACleanRun(const ShimCase& c, const std::string& clean) {
    const std::string log_path = logs_ / "count.log";
    TempDir folder;
    WriteScenario(folder, kBinarySize);
    const RunResult run =
        RunWithShim(folder, {{"FAULT_NTH", "0"}, {"FAULT_PATH", c.file}, {"FAULT_LOG", log_path}});
    counts_ = ReadShimLog(log_path);
    ASSERT_TRUE(counts_.loaded) << "the preloaded library was not loaded into the program";
    ASSERT_TRUE(run.ExitedWith(0)) << ShowBytes(run.standard_output);
    EXPECT_EQ(folder.Read("OUTPUT.PAT"), clean) << "the library changed a clean run";
    ASSERT_GE(counts_.Count(c.op), c.nth)
        << "the program's " << c.op << " calls on " << c.file << " never reached the library";
  }

  // The run with the case's fault, in folder_; the library's log of it.
  ShimLog RunWithTheFault(const ShimCase& c) {
    const std::string log_path = logs_ / "fault.log";
    WriteScenario(folder_, kBinarySize);
    run_ = RunWithShim(folder_, {{"FAULT_OP", c.op},
                                 {"FAULT_NTH", std::to_string(c.nth)},
                                 {"FAULT_ERRNO", c.error},
                                 {"FAULT_PATH", c.file},
                                 {"FAULT_LOG", log_path}});
    return ReadShimLog(log_path);
  }

  // The library failed exactly the one call the case names.
  static void ExpectOnlyTheChosenCallFailed(const ShimCase& c, const ShimLog& log) {
    std::vector<LoggedCall> failed;
    for (const LoggedCall& call : log.calls) {
      if (call.failed_with != 0) failed.push_back(call);
    }
    ASSERT_EQ(failed.size(), 1u) << "the fault was not injected";
    EXPECT_EQ(failed[0].op, c.op);
    EXPECT_EQ(failed[0].number, c.nth);
    EXPECT_EQ(failed[0].failed_with, c.error_value);
  }

  // The error stop: exit status 1, the report ending standard output with CR LF, the
  // message and the place in four hexadecimal digits, and its diagnostic on standard error.
  void ExpectTheErrorStop(const ShimCase& c) const {
    EXPECT_TRUE(run_.ExitedWith(1))
        << "exited " << run_.exited << " status " << run_.status << " signal " << run_.signal;
    const std::string& out = run_.standard_output;
    const std::string head = ReportHead(c.message);
    const std::size_t at = out.rfind(head);
    ASSERT_NE(at, std::string::npos) << ShowBytes(out);
    EXPECT_TRUE(IsPlaceAtTheEnd(out.substr(at + head.size())));
    EXPECT_EQ(ShowBytes(run_.standard_error), ShowBytes(c.diagnostic));
  }

  // The script unchanged, the work file a part of the normalised script, and OUTPUT.PAT
  // what the case says is kept of the clean one.
  void ExpectTheFilesKept(const ShimCase& c, const std::string& clean) const {
    ASSERT_TRUE(folder_.Exists("TEMP.TXT")) << "the work file stays after an error stop";
    EXPECT_TRUE(IsPrefix(folder_.Read("TEMP.TXT"), kScenarioScript));
    EXPECT_EQ(folder_.Read("PATCH.PAT"), kScenarioScript);
    switch (c.output) {
      case Kept::kNothing:
        EXPECT_FALSE(folder_.Exists("OUTPUT.PAT"));
        break;
      case Kept::kBreaksOff: {
        ASSERT_TRUE(folder_.Exists("OUTPUT.PAT"));
        const std::string output = folder_.Read("OUTPUT.PAT");
        EXPECT_TRUE(IsPrefix(output, clean)) << "kept " << output.size() << " bytes";
        EXPECT_GT(output.size(), std::string("; one listing\r\n%patch $C000").size());
        EXPECT_LT(output.size(), clean.size());
        if (std::string(c.op) == "write" && std::string(c.file) == "OUTPUT.PAT") {
          EXPECT_EQ(output.size(), BytesWrittenBefore(counts_, c.nth))
              << "not exactly the writes before the failing one";
        }
        break;
      }
      case Kept::kEverything:
        EXPECT_TRUE(folder_.Exists("OUTPUT.PAT") && folder_.Read("OUTPUT.PAT") == clean)
            << "OUTPUT.PAT is not the clean one";
        break;
    }
  }

  // The same fault through the in-process test host gives the same console text, place
  // and all, the same diagnostic and the same OUTPUT.PAT.
  void ExpectTheTestHostToAgree(const ShimCase& c) const {
    FaultHost host;
    host.FailCallOnFile(c.kind, c.file, c.nth, c.error_value);
    const InProcessRun twin = RunInProcess(host);
    EXPECT_TRUE(host.FaultMet());
    EXPECT_EQ(twin.status, 1);
    EXPECT_EQ(ShowBytes(host.standard_error), ShowBytes(c.diagnostic));
    EXPECT_TRUE(twin.console == run_.standard_output)
        << "in process:\n"
        << ShowBytes(twin.console) << "\nreal program:\n"
        << ShowBytes(run_.standard_output);
    EXPECT_EQ(twin.has_output, folder_.Exists("OUTPUT.PAT"));
    if (twin.has_output && folder_.Exists("OUTPUT.PAT")) {
      EXPECT_TRUE(twin.output == folder_.Read("OUTPUT.PAT"))
          << "in process " << twin.output.size() << " bytes, real program "
          << folder_.Read("OUTPUT.PAT").size();
    }
  }

  TempDir logs_;
  TempDir folder_;  // where the faulted run converts
  ShimLog counts_;  // the library's log of the counting run
  RunResult run_;   // the faulted run
};

TEST_P(PreloadShim, RealProgramMeetsTheFault) {
  if (MORLACK_EMULATED) {
    GTEST_SKIP() << "a cross build's program is started by a shell script under an emulator: "
                    "the shell's own loader would refuse the target's library on standard error";
  }
  const ShimCase& c = GetParam();
  ASSERT_TRUE(fs::exists(MORLACK_FAULT_SHIM_PATH)) << MORLACK_FAULT_SHIM_PATH;
  const std::string clean = CleanScenarioOutput(kBinarySize);
  ASSERT_FALSE(clean.empty());

  ASSERT_NO_FATAL_FAILURE(CountTheCallsOfACleanRun(c, clean));
  const ShimLog faulted = RunWithTheFault(c);
  ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheChosenCallFailed(c, faulted));
  ASSERT_NO_FATAL_FAILURE(ExpectTheErrorStop(c));
  ASSERT_NO_FATAL_FAILURE(ExpectTheFilesKept(c, clean));
  ExpectTheTestHostToAgree(c);
}

INSTANTIATE_TEST_SUITE_P(Faults, PreloadShim, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShimCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The other calls of the host on files: each one's failure, met by the real program, ends
// as the host's contract says, keeps what the files held, and where the test host can make
// the same fault it prints the same report.

// What a file holds after the run.
enum class Holds {
  kNothing,      // no such file
  kEmpty,        // made, and nothing written to it
  kAsBefore,     // what an earlier run left, untouched
  kListingHead,  // OUTPUT.PAT: the text before the listing and its head, "%patch $C000"
  kPart,         // OUTPUT.PAT: a start of the expected one, breaking off inside the listing
  kWhole,        // OUTPUT.PAT: the expected one; TEMP.TXT: the normalised script
};

struct HostCallCase {
  const char* name;
  const char* op;  // FAULT_OP; nullptr: no fault
  int nth;
  const char* error;
  const char* file;          // FAULT_PATH; nullptr: calls on every file count
  const char* message;       // the report that ends standard output; nullptr: the run converts
  Holds output;              // OUTPUT.PAT afterwards
  Holds work_file;           // TEMP.TXT afterwards
  bool earlier_run = false;  // an OUTPUT.PAT and a TEMP.TXT are there before the run
  long shrink = -1;          // the file is cut to this many bytes before it is read
  // The same fault for the test host: the twin_nth-th call of the kind on the file.
  std::optional<CallKind> twin = std::nullopt;
  int twin_nth = 1;
  const char* output_link = nullptr;  // OUTPUT.PAT is a link to this before the run
  // The test host's lock of the folder, which is not a file call, fails instead.
  bool twin_lock = false;
  // The program makes no such call at all, so the fault is never met.
  bool never_called = false;
  // The call fails on a descriptor the host has just opened (an open's own status query or
  // its unblocking, a folder's listing stream): the host's very next call closes it.
  bool closes_at_once = false;
};

void PrintTo(const HostCallCase& c, std::ostream* out) { *out << c.name; }

constexpr long kShrunkBinary = 100000;  // less than one read block
constexpr long kShrunkScript = 15;      // the script's first line

const HostCallCase kHostCallCases[] = {
    // The opened file's own status, asked by the open (the lookup's status of the path
    // comes first).
    {"FstatAtTheBinarysOpen", "fstat", 1, "EIO", "DATA.BIN", "Device I/O error",
     Holds::kListingHead, Holds::kWhole, false, -1, CallKind::kStat, 2, nullptr, false, false,
     true},
    // Only a file that is not a regular one has its O_NONBLOCK cleared after the open.
    {"FcntlAtTheOpenOfADevice", "fcntl", 1, "EIO", "OUTPUT.PAT", "Device I/O error", Holds::kEmpty,
     Holds::kWhole, false, -1, CallKind::kOpen, 1, "/dev/null", false, false, true},
    // The second handle kept on the work file.
    {"FcntlKeepingTheWorkFile", "fcntl", 1, "EMFILE", "TEMP.TXT", "Too many files", Holds::kNothing,
     Holds::kEmpty, false, -1, CallKind::kDuplicate},
    {"StatOfTheBinary", "stat", 1, "EIO", "DATA.BIN", "Device I/O error", Holds::kListingHead,
     Holds::kWhole, false, -1, CallKind::kStat},
    // The status of the path, which finds nothing there, comes first.
    // The new OUTPUT.PAT that cannot be handed over is removed again.
    {"FstatOfTheNewOutput", "fstat", 1, "EIO", "OUTPUT.PAT", "Device I/O error", Holds::kNothing,
     Holds::kWhole, false, -1, CallKind::kStat, 2, nullptr, false, false, true},
    {"LstatOfAnEarlierWorkFile", "lstat", 1, "EIO", "TEMP.TXT", "Device I/O error",
     Holds::kAsBefore, Holds::kAsBefore, true, -1, CallKind::kStat},
    {"CutOfTheEarlierOutput", "ftruncate", 1, "EIO", "OUTPUT.PAT", "Device I/O error",
     Holds::kAsBefore, Holds::kWhole, true, -1, CallKind::kTruncate},
    // Setting space aside is only a help: a refusal changes nothing.
    {"ReservationRefused", "fallocate", 1, "ENOSPC", "OUTPUT.PAT", nullptr, Holds::kWhole,
     Holds::kNothing, false, -1, CallKind::kSpace},
    {"ReservationNotSupported", "fallocate", 1, "EOPNOTSUPP", "OUTPUT.PAT", nullptr, Holds::kWhole,
     Holds::kNothing, true, -1, CallKind::kSpace},
    // Only another holder of the folder's lock stops the run; a folder that cannot be
    // locked at all is converted in as usual.
    {.name = "FolderLockHeldElsewhere",
     .op = "flock",
     .nth = 1,
     .error = "EWOULDBLOCK",
     .file = nullptr,
     .message = "Permission denied",
     .output = Holds::kNothing,
     .work_file = Holds::kNothing,
     .twin_lock = true},
    {.name = "FolderLockHeldElsewhereWithEarlierFiles",
     .op = "flock",
     .nth = 1,
     .error = "EWOULDBLOCK",
     .file = nullptr,
     .message = "Permission denied",
     .output = Holds::kAsBefore,
     .work_file = Holds::kAsBefore,
     .earlier_run = true,
     .twin_lock = true},
    {.name = "FolderCannotBeLocked",
     .op = "flock",
     .nth = 1,
     .error = "ENOLCK",
     .file = nullptr,
     .message = nullptr,
     .output = Holds::kWhole,
     .work_file = Holds::kNothing,
     .twin_lock = true},
    // The folder's listing, first asked for the work file's name (the script's, PATCH.PAT, is
    // asked for as it is): a failure is a fault of the disk; a refusal leaves the names to be
    // asked for one by one.
    {"FolderListingFails", "opendir", 1, "EIO", nullptr, "Device I/O error", Holds::kNothing,
     Holds::kNothing, false, -1, CallKind::kListDirectory, 1, nullptr, false, false, true},
    {"FolderReadFails", "readdir", 2, "EIO", nullptr, "Device I/O error", Holds::kNothing,
     Holds::kNothing, false, -1, CallKind::kListDirectory},
    // A listing refused part way (a file system may give any errno): the folder is then
    // asked for the name's spellings, as one that may not be listed, not taken as read whole.
    // An earlier run's files are there, so an entry the listing left out would be missed.
    {"FolderReadRefused", "readdir", 1, "EPERM", nullptr, nullptr, Holds::kWhole,
     Holds::kNothing, true},
    {"FolderListingRefused", "opendir", 1, "EACCES", nullptr, nullptr, Holds::kWhole,
     Holds::kNothing},
    // A binary cut short while it is listed: the bytes it no longer has are listed as $00.
    {"BinaryShrinksBeforeItIsRead", nullptr, 0, "EIO", "DATA.BIN", nullptr, Holds::kWhole,
     Holds::kNothing, false, kShrunkBinary},
    {"SeekInTheShrunkBinaryFails", "lseek", 1, "EIO", "DATA.BIN", "Device I/O error", Holds::kPart,
     Holds::kWhole, false, kShrunkBinary, CallKind::kSeek},
    // Calls the program has no need of, refused wherever they would come: a file it has
    // just made is empty and is not cut, whatever was there before under its name, and a
    // binary read block after block is never sought in.
    {.name = "NewOutputIsNotCut",
     .op = "ftruncate",
     .nth = 1,
     .error = "EIO",
     .file = "OUTPUT.PAT",
     .message = nullptr,
     .output = Holds::kWhole,
     .work_file = Holds::kNothing,
     .never_called = true},
    {.name = "WorkFileMadeAnewIsNotCut",
     .op = "ftruncate",
     .nth = 1,
     .error = "EIO",
     .file = "TEMP.TXT",
     .message = nullptr,
     .output = Holds::kWhole,
     .work_file = Holds::kNothing,
     .earlier_run = true,
     .never_called = true},
    {.name = "BinaryReadInOrderIsNotSought",
     .op = "lseek",
     .nth = 1,
     .error = "EIO",
     .file = "DATA.BIN",
     .message = nullptr,
     .output = Holds::kWhole,
     .work_file = Holds::kNothing,
     .never_called = true},
    // A call that a signal interrupted before it did anything is made again: the run
    // converts as if nothing happened.
    {"BinaryOpenInterrupted", "open", 1, "EINTR", "DATA.BIN", nullptr, Holds::kWhole,
     Holds::kNothing},
    {"ScriptReadInterrupted", "read", 1, "EINTR", "PATCH.PAT", nullptr, Holds::kWhole,
     Holds::kNothing},
    {"OutputWriteInterrupted", "write", 1, "EINTR", "OUTPUT.PAT", nullptr, Holds::kWhole,
     Holds::kNothing},
    // On Linux a close that reports EINTR has closed the descriptor all the same.
    {"OutputCloseInterrupted", "close", 1, "EINTR", "OUTPUT.PAT", nullptr, Holds::kWhole,
     Holds::kNothing},
    // The run's folder, the first file the program opens: one that may be searched but not
    // read is worked in all the same (unlocked); any other failure stops the run.
    {"RunFolderMayOnlyBeSearched", "open", 1, "EACCES", nullptr, nullptr, Holds::kWhole,
     Holds::kNothing},
    {"RunFolderCannotBeOpened", "open", 1, "EIO", nullptr, "Device unavailable", Holds::kNothing,
     Holds::kNothing, false, -1, CallKind::kCurrentDirectory},
    // The status of the work file that its removal asks for, refused: the work file stays.
    {"WorkFileStatusAtItsRemoval", "lstat", 1, "EIO", "TEMP.TXT", "Device I/O error", Holds::kWhole,
     Holds::kWhole, false, -1, CallKind::kDelete},
    // A script cut short after its length was taken: the bytes it no longer has are NULs,
    // which the conversion drops from the last line.
    {"ScriptShrinksBeforeItIsRead", nullptr, 0, "EIO", "PATCH.PAT", nullptr, Holds::kWhole,
     Holds::kNothing, false, kShrunkScript},
};

constexpr char kEarlierOutput[] = "an OUTPUT.PAT of an earlier run\r\n";
constexpr char kEarlierWorkFile[] = "a TEMP.TXT an earlier run left\r\n";

// The folder of one case: the scenario, and the files of an earlier run if asked for.
void WriteCaseFolder(const TempDir& folder, const HostCallCase& c) {
  WriteScenario(folder, kBinarySize);
  if (c.earlier_run) {
    folder.Write("OUTPUT.PAT", kEarlierOutput);
    folder.Write("TEMP.TXT", kEarlierWorkFile);
  }
  if (c.output_link != nullptr) fs::create_symlink(c.output_link, folder / "OUTPUT.PAT");
}

// OUTPUT.PAT of a run that meets no fault, after the cut the case makes.
std::string ExpectedOutput(const HostCallCase& c) {
  std::string binary = ScenarioBinary(kBinarySize);
  const bool binary_cut = c.shrink >= 0 && std::string(c.file) == "DATA.BIN";
  if (c.shrink >= 0 && std::string(c.file) == "PATCH.PAT") {
    // The NULs that stand for the lost bytes make one more line, empty once they are dropped.
    return std::string(kScenarioScript).substr(0, static_cast<std::size_t>(c.shrink)) + "\r\n";
  }
  if (binary_cut) {
    std::fill(binary.begin() + c.shrink, binary.end(), '\0');
  }
  return "; one listing\r\n" + ExpectedListing("$C000", binary) + "after the listing\r\n";
}

// Checks one file against what the case says it holds.
::testing::AssertionResult FileHolds(const TempDir& folder, const char* name, Holds holds,
                                     const std::string& whole, const std::string& before) {
  const bool exists = folder.Exists(name);
  const std::string bytes = exists ? folder.Read(name) : std::string();
  auto fail = [&](const char* what) {
    return ::testing::AssertionFailure()
           << name << " is not " << what << ": "
           << (exists ? std::to_string(bytes.size()) + " bytes" : std::string("missing"));
  };
  const std::string head = "; one listing\r\n%patch $C000";
  switch (holds) {
    case Holds::kNothing:
      if (exists) return fail("absent");
      break;
    case Holds::kEmpty:
      if (!exists || !bytes.empty()) return fail("empty");
      break;
    case Holds::kAsBefore:
      if (!exists || bytes != before) return fail("as the earlier run left it");
      break;
    case Holds::kListingHead:
      if (!exists || bytes != head) return fail("the text up to the listing's head");
      break;
    case Holds::kPart:
      if (!exists || !IsPrefix(bytes, whole) || bytes.size() <= head.size() ||
          bytes.size() >= whole.size()) {
        return fail("a start of the expected listing");
      }
      break;
    case Holds::kWhole:
      if (!exists || bytes != whole) return fail("whole");
      break;
  }
  return ::testing::AssertionSuccess();
}

// The test host's twin of the library's cut (FAULT_SHRINK) for an observer: the case's file
// in folder is cut once the program has taken its length through its handle, before it
// reads it. Nothing for a case that cuts nothing.
std::function<void(const FileCall&)> CutOnceItsLengthIsTaken(const HostCallCase& c,
                                                             const TempDir& folder) {
  if (c.shrink < 0) return [](const FileCall&) {};
  auto cut = std::make_shared<bool>(false);
  return [cut, file = std::string(c.file), path = folder / c.file,
          length = static_cast<std::uintmax_t>(c.shrink)](const FileCall& call) {
    if (*cut || call.kind != CallKind::kStat || !call.access ||
        fs::path(call.path).filename() != file) {
      return;
    }
    *cut = true;
    fs::resize_file(path, length);
  };
}

class PreloadShimHostCalls : public ::testing::TestWithParam<HostCallCase> {
 protected:
  TempDir logs_;
};

TEST_P(PreloadShimHostCalls, RealProgramMeetsTheFault) {
  if (MORLACK_EMULATED) {
    GTEST_SKIP() << "a cross build's program is started by a shell script under an emulator: "
                    "the shell's own loader would refuse the target's library on standard error";
  }
  const HostCallCase& c = GetParam();
  if (MORLACK_PORTABLE_POSIX && c.twin == CallKind::kSpace) {
    GTEST_SKIP() << "the portable host sets no space aside: it makes no fallocate";
  }
  ASSERT_TRUE(fs::exists(MORLACK_FAULT_SHIM_PATH)) << MORLACK_FAULT_SHIM_PATH;
  const std::string expected = ExpectedOutput(c);

  std::vector<std::pair<std::string, std::string>> settings = {
      {"FAULT_OP", c.op != nullptr ? c.op : ""},
      {"FAULT_NTH", std::to_string(c.nth)},
      {"FAULT_ERRNO", c.error},
      {"FAULT_LOG", logs_ / "fault.log"}};
  if (c.file != nullptr) settings.emplace_back("FAULT_PATH", c.file);
  if (c.shrink >= 0) settings.emplace_back("FAULT_SHRINK", std::to_string(c.shrink));
  TempDir folder;
  WriteCaseFolder(folder, c);
  const RunResult run = RunWithShim(folder, settings);
  const ShimLog log = ReadShimLog(logs_ / "fault.log");
  ASSERT_TRUE(log.loaded) << "the preloaded library was not loaded into the program";
  int failures = 0;
  for (const LoggedCall& call : log.calls) {
    if (call.failed_with == 0) continue;
    ++failures;
    EXPECT_EQ(call.op, c.op);
    EXPECT_EQ(call.number, c.nth);
  }
  EXPECT_EQ(failures, c.op != nullptr && !c.never_called ? 1 : 0)
      << "the fault was not injected as planned";
  if (c.closes_at_once) {
    const auto failed = std::find_if(log.calls.begin(), log.calls.end(),
                                     [](const LoggedCall& call) { return call.failed_with != 0; });
    ASSERT_NE(failed, log.calls.end());
    EXPECT_TRUE(failed + 1 != log.calls.end() && failed[1].op == "close")
        << "the descriptor the failed call was on is not closed at once";
  }
  if (c.never_called) {
    EXPECT_EQ(log.Count(c.op), 0) << "the program made a call it has no need of";
  }
  if (c.shrink >= 0) {
    EXPECT_EQ(log.Count("shrunk"), 1) << "the file was not cut";
  }

  const std::string& out = run.standard_output;
  if (c.message != nullptr) {
    EXPECT_TRUE(run.ExitedWith(1))
        << "exited " << run.exited << " status " << run.status << " signal " << run.signal;
    const std::string head = ReportHead(c.message);
    const std::size_t at = out.rfind(head);
    ASSERT_NE(at, std::string::npos) << ShowBytes(out);
    EXPECT_TRUE(IsPlaceAtTheEnd(out.substr(at + head.size())));
    // The place's value is the test host's, which only a twin gives.
    EXPECT_TRUE(c.twin || c.twin_lock) << "a case that stops has no twin to check its place";
  } else {
    EXPECT_TRUE(run.ExitedWith(0)) << "exited " << run.exited << " status " << run.status
                                   << " signal " << run.signal << ": " << ShowBytes(out);
    const bool lists = c.shrink < 0 || std::string(c.file) == "DATA.BIN";
    EXPECT_EQ(out, lists ? "Writing DATA.BIN to patch...done.\r\n" : "") << ShowBytes(out);
  }

  EXPECT_TRUE(FileHolds(folder, "OUTPUT.PAT", c.output, expected, kEarlierOutput));
  EXPECT_TRUE(FileHolds(folder, "TEMP.TXT", c.work_file, kScenarioScript, kEarlierWorkFile));
  const bool script_cut = c.shrink >= 0 && std::string(c.file) == "PATCH.PAT";
  const bool binary_cut = c.shrink >= 0 && std::string(c.file) == "DATA.BIN";
  EXPECT_EQ(folder.Read("PATCH.PAT"),
            std::string(kScenarioScript).substr(0, script_cut ? c.shrink : std::string::npos));
  EXPECT_TRUE(folder.Read("DATA.BIN") ==
              ScenarioBinary(kBinarySize).substr(0, binary_cut ? c.shrink : std::string::npos))
      << "DATA.BIN changed";

  if (!c.twin && !c.twin_lock) return;
  // The same fault through the in-process test host: the same console text, place and
  // all, and the same OUTPUT.PAT.
  FaultHost host;
  TempDir faulted_folder;
  WriteCaseFolder(faulted_folder, c);
  if (c.twin && c.file != nullptr) {
    // Counted on the file, as the library counts: how many status queries of the folder
    // come first depends on how soon after its last change the run reads it.
    host.FailCallOnFile(*c.twin, c.file, c.twin_nth, ErrnoNamed(c.error));
  } else if (c.twin) {
    host.FailCall(*c.twin, c.twin_nth, ErrnoNamed(c.error));
  } else {
    host.lock_error = ErrnoNamed(c.error);
  }
  host.observer = CutOnceItsLengthIsTaken(c, faulted_folder);
  EXPECT_EQ(RunInFolder(host, faulted_folder), c.message != nullptr ? 1 : 0);
  EXPECT_TRUE(c.twin ? host.FaultMet() : host.locked_folders.size() == 1) << "no fault met";
  EXPECT_TRUE(host.standard_output == out) << "in process:\n"
                                           << ShowBytes(host.standard_output) << "\nreal program:\n"
                                           << ShowBytes(out);
  EXPECT_TRUE(FileHolds(faulted_folder, "OUTPUT.PAT", c.output, expected, kEarlierOutput));
}

INSTANTIATE_TEST_SUITE_P(Faults, PreloadShimHostCalls, ::testing::ValuesIn(kHostCallCases),
                         [](const ::testing::TestParamInfo<HostCallCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The twins above count a call on its file, as the library does, because the status queries
// of the folder around it come and go with the timing of a run: a folder read within a tick
// of the clock of its last change is not trusted, and is not asked about again before the
// run's own changes. Both timings, held still by the test host's clock, fail the same call.
TEST(PreloadShimTwin, FaultOnAFileStaysWithItWhateverTheFolderQueries) {
  struct Timing {
    const char* name;
    bool read_long_after_the_change;
  };
  std::vector<int> status_queries;
  std::vector<std::string> consoles;
  for (const Timing timing : {Timing{"read in the tick of the folder's change", false},
                              Timing{"read an hour after it", true}}) {
    SCOPED_TRACE(timing.name);
    TempDir folder;
    WriteScenario(folder, kBinarySize);
    struct stat status {};
    ASSERT_EQ(::stat(folder.path().c_str(), &status), 0);
    const std::int64_t changed =
        std::max(status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
                 status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec);
    FaultHost host;
    host.clock_ns = changed + (timing.read_long_after_the_change ? 3600'000'000'000LL : 0);
    host.FailCallOnFile(CallKind::kStat, "DATA.BIN", 1, EIO);
    std::vector<std::string> faulted;
    host.observer = [&](const FileCall& call) {
      if (call.faulted) faulted.push_back(fs::path(call.path).filename());
    };
    EXPECT_EQ(RunInFolder(host, folder), 1);
    EXPECT_EQ(faulted, std::vector<std::string>{"DATA.BIN"});
    EXPECT_NE(host.standard_output.find(ReportHead("Device I/O error")), std::string::npos)
        << ShowBytes(host.standard_output);
    status_queries.push_back(host.Count(CallKind::kStat));
    consoles.push_back(host.standard_output);
  }
  // Otherwise the timings would not show what a count of every status query gets wrong.
  EXPECT_NE(status_queries[0], status_queries[1]) << "the timing made no other status queries";
  EXPECT_EQ(ShowBytes(consoles[0]), ShowBytes(consoles[1]));
}

// A folder on a file system that keeps its files in memory (tmpfs, ramfs): the output gets
// no space set aside there, where it would only cost time, and the run converts as anywhere.
// On the test's own folder the same run does set space aside, which shows the count is live.
TEST(PreloadShimMemoryFolders, NoSpaceIsSetAsideInAMemoryFolder) {
  ASSERT_TRUE(fs::exists(MORLACK_FAULT_SHIM_PATH)) << MORLACK_FAULT_SHIM_PATH;
  TempDir logs;
  const auto run_on = [&](const char* file_system) {
    TempDir folder;
    WriteScenario(folder, kBinarySize);
    const std::string memory = folder / "memory";
    fs::create_directory(memory);
    const std::string log_path = logs / (std::string(file_system) + ".log");
    RunOptions options;
    options.directory = folder.path();
    options.in_child = [&]() -> int {
      if (std::string(file_system) != "disk") {
        if (PrivateMounts() != 0) return kSkip;
        if (mount(file_system, memory.c_str(), file_system, 0, nullptr) != 0) return kSkip;
        if (chdir(memory.c_str()) != 0) return 125;
        std::error_code error;
        fs::copy_file(folder / "PATCH.PAT", "PATCH.PAT", error);
        fs::copy_file(folder / "DATA.BIN", "DATA.BIN", error);
        if (error) return 125;
      }
      setenv("LD_PRELOAD", MORLACK_FAULT_SHIM_PATH, 1);
      setenv("FAULT_OP", "fallocate", 1);
      setenv("FAULT_NTH", "0", 1);
      setenv("FAULT_LOG", log_path.c_str(), 1);
      setenv("ASAN_OPTIONS", AsanOptionsWithTheLibrary().c_str(), 1);
      return 0;
    };
    const RunResult run = RunMorlack(options);
    return std::make_pair(run, ReadShimLog(log_path));
  };
  const auto [disk_run, disk_log] = run_on("disk");
  ASSERT_TRUE(disk_run.ExitedWith(0)) << ShowBytes(disk_run.standard_output);
  if (MORLACK_PORTABLE_POSIX || disk_log.Count("fallocate") == 0) {
    GTEST_SKIP() << "no space is set aside on the test's own folder either";
  }
  for (const char* file_system : {"tmpfs", "ramfs"}) {
    SCOPED_TRACE(file_system);
    const auto [run, log] = run_on(file_system);
    if (run.ExitedWith(kSkip)) GTEST_SKIP() << "cannot mount a " << file_system;
    ASSERT_TRUE(log.loaded) << "the preloaded library was not loaded into the program";
    EXPECT_TRUE(run.ExitedWith(0)) << ShowBytes(run.standard_output);
    EXPECT_EQ(run.standard_output, "Writing DATA.BIN to patch...done.\r\n");
    EXPECT_EQ(log.Count("fallocate"), 0);
  }
}

// An interrupt that arrives a moment before the wait for a key begins, with no key to come,
// still breaks the wait off instead of being lost until the next key; also in a program
// started with the interrupt blocked, which the wait lets through.
TEST(PreloadShimInterrupt, InterruptJustBeforeTheKeyWaitIsABreak) {
  if (MORLACK_EMULATED) {
    GTEST_SKIP() << "a cross build's program is started by a shell script under an emulator: "
                    "the shell's own loader would refuse the target's library on standard error";
  }
  for (const bool blocked_at_start : {false, true}) {
    SCOPED_TRACE(blocked_at_start ? "started with SIGINT blocked" : "started as usual");
    TempDir folder;  // no PATCH.PAT: the "not found" message and the keyboard wait
    TempDir logs;
    RunOptions options;
    options.directory = folder.path();
    options.timeout_seconds = 10;
    options.in_child = [&] {
      // Standard input is a pipe whose writing end the program itself holds: no key and no
      // end ever come.
      int keys[2];
      if (pipe(keys) != 0 || dup2(keys[0], 0) < 0) return 120;
      close(keys[0]);
      if (blocked_at_start) {
        sigset_t interrupt{};
        sigaddset(&interrupt, SIGINT);
        sigprocmask(SIG_BLOCK, &interrupt, nullptr);
      }
      setenv("LD_PRELOAD", MORLACK_FAULT_SHIM_PATH, 1);
      setenv("FAULT_INTERRUPT_BEFORE_WAIT", "1", 1);
      setenv("FAULT_LOG", (logs / "fault.log").c_str(), 1);
      setenv("ASAN_OPTIONS", AsanOptionsWithTheLibrary().c_str(), 1);
      return 0;
    };
    const RunResult run = RunMorlack(options);
    const ShimLog log = ReadShimLog(logs / "fault.log");
    ASSERT_TRUE(log.loaded) << "the preloaded library was not loaded into the program";
    EXPECT_EQ(log.Count("interrupt"), 1) << "the wait never began";
    EXPECT_FALSE(run.timed_out) << "the interrupt was lost";
    EXPECT_TRUE(run.ExitedWith(130))
        << "exited " << run.exited << " status " << run.status << " signal " << run.signal;
    EXPECT_NE(run.standard_output.find("? *Break*"), std::string::npos)
        << ShowBytes(run.standard_output);
  }
}

// A terminal that refuses raw mode at the prompt: the line is read as the terminal's own
// line editing gives it, echoed once, by the terminal, and a stop and continue from job
// control leave it so; when the line must be typed again, raw mode is asked for afresh and
// the program's own editor echoes it.
TEST(PreloadShimTerminal, RefusedRawModeLeavesTheLineToTheTerminal) {
  if (MORLACK_EMULATED) {
    GTEST_SKIP() << "a cross build's program is started by a shell script under an emulator: "
                    "the shell's own loader would refuse the target's library on standard error";
  }
  TempDir dir;
  TempDir logs;
  const std::string log_path = logs / "fault.log";
  PtyOptions options;
  options.directory = dir.path();
  options.as_job = true;
  options.program = "/usr/bin/env";
  options.arguments = {std::string("LD_PRELOAD=") + MORLACK_FAULT_SHIM_PATH,
                       "FAULT_OP=tcsetattr",
                       "FAULT_NTH=1",
                       "FAULT_ERRNO=EIO",
                       "FAULT_LOG=" + log_path,
                       "ASAN_OPTIONS=" + AsanOptionsWithTheLibrary(),
                       ProgramPath()};
  PtySession session(options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.ReadUntil("? ")) << ShowBytes(session.output());
  // The keys wait until the refusal has been met, so that the terminal was cooked for them.
  bool refused = false;
  for (int i = 0; i < 500 && !refused; ++i) {
    refused = fs::exists(log_path) && ReadFile(log_path).find("fails") != std::string::npos;
    if (!refused) session.Wait(10, /*keep_running=*/true);
  }
  const ShimLog log = ReadShimLog(log_path);
  ASSERT_TRUE(log.loaded) << "the preloaded library was not loaded into the program";
  ASSERT_TRUE(refused) << "the program never asked for raw mode";
  EXPECT_TRUE(IsCooked(session.Settings())) << "after the refusal";
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitUntilStopped()) << "the program did not stop";
  ASSERT_TRUE(session.Continue()) << "the program was not continued";
  session.Wait(200, /*keep_running=*/true);
  EXPECT_TRUE(IsCooked(session.Settings())) << "after a stop and continue";
  session.Send("a,b\r");
  ASSERT_TRUE(session.ReadUntil("Redo from start")) << ShowBytes(session.output());
  ASSERT_TRUE(session.WaitForRawMode()) << "raw mode was not asked for again";
  session.Send("ok\r");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(exit.ExitedWith(1)) << "status " << exit.status << " signal " << exit.signal;
  Screen screen(80);
  screen.Feed(session.output());
  EXPECT_EQ(screen.Rows(screen.FindRow("? ")), "? a,b|||Redo from start|? ok|")
      << ShowBytes(session.output());
  EXPECT_TRUE(IsCooked(session.Settings())) << "after the end";
}

// While raw mode is taken and given back, the signals whose handlers put the terminal back
// are blocked: one that came while the handlers are being installed or removed would find
// them half made. The library logs the blocked signals at every tcsetattr.
TEST(PreloadShimTerminal, GuardedSignalsAreBlockedWhileTheTerminalIsSet) {
  if (MORLACK_EMULATED) {
    GTEST_SKIP() << "a cross build's program is linked statically and run by an emulator: "
                    "no library can be preloaded into it";
  }
  TempDir dir;  // no PATCH.PAT: the "not found" message and its prompt
  TempDir logs;
  const std::string log_path = logs / "fault.log";
  PtyOptions options;
  options.directory = dir.path();
  options.program = "/usr/bin/env";
  options.arguments = {std::string("LD_PRELOAD=") + MORLACK_FAULT_SHIM_PATH, "FAULT_NTH=0",
                       "FAULT_LOG=" + log_path, "ASAN_OPTIONS=" + AsanOptionsWithTheLibrary(),
                       ProgramPath()};
  PtySession session(options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.ReadUntil("? ")) << ShowBytes(session.output());
  ASSERT_TRUE(session.WaitForRawMode());
  session.Send("\r");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(exit.ExitedWith(1)) << "status " << exit.status << " signal " << exit.signal;
  const ShimLog log = ReadShimLog(log_path);
  ASSERT_TRUE(log.loaded) << "the preloaded library was not loaded into the program";
  int calls = 0;
  for (const LoggedCall& call : log.calls) {
    if (call.op != "tcsetattr") continue;
    ++calls;
    for (const int guarded : {SIGTERM, SIGTSTP, SIGHUP}) {
      EXPECT_NE(std::find(call.blocked.begin(), call.blocked.end(), guarded), call.blocked.end())
          << "signal " << guarded << " not blocked at tcsetattr " << call.number;
    }
  }
  EXPECT_EQ(calls, 2) << "raw mode taken and given back";
}

// Closed standard descriptors that the null device cannot fill (its open refused, as in a
// sandbox without it): the lowest free descriptors then go to the run's own opens, the run
// folder's first of all, and the run goes as it goes with them filled. Each case is run
// twice with the library loaded, once failing the null device's first open and once only
// counting, and the two runs must end alike; with the folder locked by another process the
// run stops as a locked folder does.
TEST(PreloadShimNullDevice, ARunWhoseClosedDescriptorsCannotBeFilledGoesAsAnyOther) {
  if (MORLACK_EMULATED) {
    GTEST_SKIP() << "a cross build's program is started by a shell script under an emulator";
  }
  struct Case {
    const char* name;
    bool close_output;
    bool close_error;  // standard error closed too
    bool folder_locked;
    bool binary_missing;  // the directive's file is not there: a diagnostic while files are open
  };
  const Case cases[] = {
      {"input closed", false, false, false, false},
      {"input closed, folder locked", false, false, true, false},
      {"input and output closed", true, false, false, false},
      {"input and output closed, folder locked", true, false, true, false},
      {"input and error closed, binary missing", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult runs[2];
    std::string outputs[2];
    for (int failing = 0; failing < 2; ++failing) {
      TempDir folder;
      TempDir logs;
      WriteScenario(folder, kBinarySize);
      if (c.binary_missing) fs::remove(folder / "DATA.BIN");
      const int lock = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(lock, 0);
      if (c.folder_locked) {
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
      }
      const std::string log_path = logs / "fault.log";
      RunOptions options;
      options.directory = folder.path();
      options.close_standard_input = true;
      options.close_standard_output = c.close_output;
      options.in_child = [failing, log_path, close_error = c.close_error] {
        if (close_error) ::close(2);
        setenv("LD_PRELOAD", MORLACK_FAULT_SHIM_PATH, 1);
        setenv("FAULT_OP", "open", 1);
        setenv("FAULT_NTH", failing ? "1" : "0", 1);
        setenv("FAULT_ERRNO", "EACCES", 1);
        setenv("FAULT_PATH", "/dev/null", 1);
        setenv("FAULT_LOG", log_path.c_str(), 1);
        setenv("ASAN_OPTIONS", AsanOptionsWithTheLibrary().c_str(), 1);
        return 0;
      };
      runs[failing] = RunMorlack(options);
      ::close(lock);
      const ShimLog log = ReadShimLog(log_path);
      ASSERT_TRUE(log.loaded) << "the preloaded library was not loaded into the program";
      const int expected_failures = failing;
      EXPECT_EQ(std::count_if(log.calls.begin(), log.calls.end(),
                              [](const LoggedCall& call) { return call.failed_with != 0; }),
                expected_failures);
      outputs[failing] = folder.Exists("OUTPUT.PAT") ? folder.Read("OUTPUT.PAT") : "(none)";
      outputs[failing] += "\nTEMP.TXT: ";
      outputs[failing] += folder.Exists("TEMP.TXT") ? folder.Read("TEMP.TXT") : "(none)";
      // The locked folder's diagnostic names it: each run has a folder of its own.
      std::string& diagnostic = runs[failing].standard_error;
      const std::string named = folder.path();
      for (std::size_t at = diagnostic.find(named); at != std::string::npos;
           at = diagnostic.find(named)) {
        diagnostic.replace(at, named.size(), "FOLDER");
      }
    }
    EXPECT_TRUE(runs[0].ExitedWith(c.folder_locked || c.binary_missing ? 1 : 0))
        << "exited " << runs[0].exited << " status " << runs[0].status;
    EXPECT_TRUE(runs[1].exited && runs[1].status == runs[0].status)
        << "exited " << runs[1].exited << " status " << runs[1].status << " signal "
        << runs[1].signal << "; with the null device " << runs[0].status;
    EXPECT_EQ(ShowBytes(runs[1].standard_output), ShowBytes(runs[0].standard_output));
    EXPECT_EQ(ShowBytes(runs[1].standard_error), ShowBytes(runs[0].standard_error));
    EXPECT_TRUE(outputs[1] == outputs[0])
        << "the files differ:\n" << ShowBytes(outputs[1]) << "\nwith the null device:\n" << ShowBytes(outputs[0]);
  }
}

}  // namespace
}  // namespace morlack::testing
