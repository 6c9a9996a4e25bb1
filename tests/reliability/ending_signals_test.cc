// A run ended from outside in the middle of a large listing: SIGINT, SIGQUIT, SIGTERM and
// SIGHUP at a known moment (the fault library of tests/shim raises the signal just before
// the Nth write of OUTPUT.PAT, or pauses there while the test acts), Ctrl-C typed at a
// terminal and under make with the bundled Makefile, and SIGKILL. Each case checks how the
// program ended as its parent sees it, the line on standard error, and that OUTPUT.PAT keeps
// the bytes written before the signal and holds no disk space past its end; killed outright,
// no more than the stretch that is set aside ahead of the writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "helpers/cooked_terminal.h"
#include "helpers/expected_listing.h"
#include "helpers/preloaded_library.h"
#include "helpers/pty_session.h"
#include "helpers/run_program.h"
#include "helpers/show_bytes.h"
#include "reliability/scenario.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;
using Settings = std::vector<std::pair<std::string, std::string>>;

// A listing of 41 MB, written after the 28 bytes before it in 64 writes of 639 KB.
constexpr std::size_t kBinarySize = std::size_t{8} << 20;
// The write of OUTPUT.PAT before which the signal comes: some 5.1 MB into the listing.
constexpr int kAtWrite = 10;
// What a file may hold past its length without any space set aside: the rounding to a
// whole block, and the blocks the file system keeps for its index of the file's pieces.
constexpr std::uint64_t kRoundingAndIndex = std::uint64_t{64} << 10;
// The most space the program sets aside ahead of the bytes it has written.
constexpr std::uint64_t kMostSetAsideAhead = std::uint64_t{64} << 20;

constexpr const char* kNoLibrary =
    "a cross build's program is linked statically and run by an emulator: no library can be "
    "preloaded into it";
constexpr const char* kNotLoaded = "the preloaded library was not loaded into the program";

struct EndingSignal {
  int signal_number;
  const char* line;  // on standard error
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, "morlack: interrupted\n"},
    {SIGQUIT, "morlack: quit\n"},
    {SIGTERM, "morlack: terminated\n"},
    {SIGHUP, "morlack: hung up\n"},
};

// The fault library's settings that choose the nth write of OUTPUT.PAT, with the action
// there, and its log.
Settings AtOutputWrite(int nth, const std::string& action, const std::string& value,
                       const std::string& log) {
  return {{"FAULT_OP", "write"},
          {"FAULT_NTH", std::to_string(nth)},
          {"FAULT_PATH", "OUTPUT.PAT"},
          {action, value},
          {"FAULT_LOG", log}};
}

// The settings with the library preloaded, as the environment of the program.
Settings WithTheLibrary(Settings settings) {
  settings.emplace_back("LD_PRELOAD", MORLACK_FAULT_SHIM_PATH);
  settings.emplace_back("ASAN_OPTIONS", AsanOptionsWithTheLibrary());
  return settings;
}

// The same as words for env(1), ahead of the program to run.
std::vector<std::string> EnvironmentWords(const Settings& settings) {
  std::vector<std::string> words;
  for (const auto& [name, value] : WithTheLibrary(settings)) words.push_back(name + "=" + value);
  return words;
}

// In the child of a run: the library set up, every signal at its default and none blocked,
// as from an interactive shell (a test runner may have ignored some), and no core file for
// SIGQUIT to leave.
RunOptions WithTheLibraryInChild(RunOptions options, const Settings& settings) {
  options.in_child = [settings] {
    for (const auto& [name, value] : WithTheLibrary(settings)) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    return 0;
  };
  return options;
}

std::string LogOf(const std::string& path) { return fs::exists(path) ? ReadFile(path) : ""; }

// The bytes of the writes before the nth, from the library's log lines "write N BYTES".
std::size_t BytesWrittenBefore(const std::string& log, int nth) {
  std::istringstream lines(log);
  std::string op;
  std::size_t total = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int number = 0;
    std::size_t bytes = 0;
    if (words >> op >> number >> bytes && op == "write" && number < nth) total += bytes;
  }
  return total;
}

std::string Describe(bool exited, int status, int signal_number) {
  return exited ? "exited with status " + std::to_string(status)
                : std::string("ended by ") + (signal_number ? strsignal(signal_number) : "?");
}

// The length of a file and the disk space it holds.
struct Space {
  std::uint64_t length = 0;
  std::uint64_t held = 0;
  std::uint64_t past_the_end() const { return held > length ? held - length : 0; }
};

Space SpaceOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {static_cast<std::uint64_t>(status.st_size),
          static_cast<std::uint64_t>(status.st_blocks) * 512};
}

// Whether the folder's file system sets space aside past a file's end at all.
bool SetsSpaceAside(const TempDir& folder) {
  const std::string probe = folder / "probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
  const bool set = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return set;
}

// The first size bytes of the OUTPUT.PAT of a clean run on a binary of binary_size bytes.
std::string CleanStart(std::size_t binary_size, std::size_t size) {
  const std::size_t listed = std::min(binary_size, size / 4 + 16);  // 4 bytes or more a byte
  std::string start = "; one listing\r\n" + ExpectedListing("$C000", ScenarioBinary(listed));
  if (listed == binary_size) start += "after the listing\r\n";
  return start.substr(0, size);
}

// OUTPUT.PAT of a run that a signal ended: the start of the clean one, and no space held
// past its end.
void ExpectTheOutputKeptAsWritten(const TempDir& folder, std::size_t binary_size,
                                  const std::string& name) {
  ASSERT_TRUE(folder.Exists("OUTPUT.PAT")) << name;
  const std::string output = folder.Read("OUTPUT.PAT");
  EXPECT_GT(output.size(), std::size_t{1} << 20) << name << ": the listing had not begun";
  EXPECT_TRUE(output == CleanStart(binary_size, output.size()))
      << name << ": " << output.size() << " bytes, not the start of the clean output";
  const Space space = SpaceOf(folder / "OUTPUT.PAT");
  EXPECT_LE(space.past_the_end(), kRoundingAndIndex)
      << name << ": " << space.past_the_end() << " bytes held past the end of " << space.length;
}

// Where a program is found on the search path; empty when it is nowhere.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A command (the program, or make running it) on a pseudo-terminal, with the library set
// to pause it before the chosen write of OUTPUT.PAT, so that a key typed lands there.
PtyOptions PausedAtATerminal(const TempDir& folder, const std::string& log_path,
                             const std::vector<std::string>& command) {
  PtyOptions options;
  options.directory = folder.path();
  options.program = "/usr/bin/env";
  options.arguments = EnvironmentWords(AtOutputWrite(kAtWrite, "FAULT_PAUSE", "30", log_path));
  options.arguments.insert(options.arguments.end(), command.begin(), command.end());
  return options;
}

// Waits until the library has paused the program; false, with the reason, when it was never
// loaded or the pause never came.
::testing::AssertionResult WaitUntilPaused(PtySession& session, const std::string& log_path) {
  for (int i = 0; i < 1000 && LogOf(log_path).find("paused") == std::string::npos; ++i) {
    session.Wait(10, /*keep_running=*/true);
  }
  const std::string log = LogOf(log_path);
  if (log.find("loaded") == std::string::npos) return ::testing::AssertionFailure() << kNotLoaded;
  if (log.find("paused") == std::string::npos) {
    return ::testing::AssertionFailure() << "never paused: " << ShowBytes(session.output());
  }
  return ::testing::AssertionSuccess();
}

// Each signal raised just before a write in the middle of the listing: the program ends by
// it at once, with its line on standard error and nothing more on standard output; the
// file keeps exactly the writes before it (what the channel held in memory is not written)
// and gives back the space set aside for the rest; the work file stays, as at an error stop.
TEST(EndingSignals, EachEndsTheRunByItselfAndGivesTheSpaceSetAsideBack) {
  if (MORLACK_EMULATED) GTEST_SKIP() << kNoLibrary;
  for (const EndingSignal& ending : kEndingSignals) {
    const std::string name = sigabbrev_np(ending.signal_number);
    TempDir folder;
    TempDir logs;
    const std::string log_path = logs / "fault.log";
    const RunResult run = RunMorlack(WithTheLibraryInChild(
        ScenarioRun(folder, kBinarySize),
        AtOutputWrite(kAtWrite, "FAULT_SIGNAL", std::to_string(ending.signal_number), log_path)));
    const std::string log = LogOf(log_path);
    ASSERT_NE(log.find("loaded"), std::string::npos) << kNotLoaded;
    ASSERT_NE(log.find("signal"), std::string::npos) << name << ": the chosen write never came";
    EXPECT_TRUE(!run.exited && run.signal == ending.signal_number)
        << name << ": " << Describe(run.exited, run.status, run.signal);
    EXPECT_EQ(ShowBytes(run.standard_output), ShowBytes("Writing DATA.BIN to patch...")) << name;
    EXPECT_EQ(ShowBytes(run.standard_error), ShowBytes(ending.line)) << name;
    ExpectTheOutputKeptAsWritten(folder, kBinarySize, name);
    EXPECT_EQ(folder.Read("OUTPUT.PAT").size(), BytesWrittenBefore(log, kAtWrite)) << name;
    EXPECT_EQ(folder.Read("TEMP.TXT"), kScenarioScript) << name;
  }
}

// As the first process of a PID namespace (the program a container starts), a signal the
// process sends itself at its default action is dropped by the kernel: the run still ends at
// once, with its line, and exits with 128 and the signal's number, the status a shell gives
// a process ended by that signal.
TEST(EndingSignals, AsTheFirstProcessOfItsNamespaceTheRunExitsWith128AndTheSignal) {
  if (MORLACK_EMULATED) GTEST_SKIP() << kNoLibrary;
  const std::string unshare = FindProgram("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed";
  std::vector<std::string> words = {"--pid", "--fork"};
  if (::geteuid() != 0) words.insert(words.begin(), {"--user", "--map-root-user"});
  RunOptions probe;
  probe.program = unshare;
  probe.arguments = words;
  probe.arguments.push_back("true");
  if (!RunMorlack(probe).ExitedWith(0)) GTEST_SKIP() << "no PID namespace can be made here";

  TempDir folder;
  TempDir logs;
  const std::string log_path = logs / "fault.log";
  RunOptions options = WithTheLibraryInChild(
      ScenarioRun(folder, kBinarySize),
      AtOutputWrite(kAtWrite, "FAULT_SIGNAL", std::to_string(SIGTERM), log_path));
  options.program = unshare;
  options.arguments = words;
  options.arguments.push_back(ProgramPath());
  const RunResult run = RunMorlack(options);
  const std::string log = LogOf(log_path);
  ASSERT_NE(log.find("signal"), std::string::npos) << "the chosen write never came";
  EXPECT_TRUE(run.ExitedWith(128 + SIGTERM)) << Describe(run.exited, run.status, run.signal);
  EXPECT_EQ(ShowBytes(run.standard_error), ShowBytes("morlack: terminated\n"));
  ExpectTheOutputKeptAsWritten(folder, kBinarySize, "PID 1");
}

// Killed outright, the program gives nothing back: what stays past the end is what was set
// aside ahead of the writes, which is bounded, but is there where the file system sets
// space aside, since that pays (the portable host sets none).
TEST(EndingSignals, AKilledRunLeavesNoMoreThanTheStretchSetAsideAhead) {
  if (MORLACK_EMULATED) GTEST_SKIP() << kNoLibrary;
  constexpr std::size_t kLargeBinary = std::size_t{48} << 20;  // a listing of 245 MB
  constexpr int kKillAtWrite = 40;                             // 24 MB into it
  TempDir folder;
  TempDir logs;
  const std::string log_path = logs / "fault.log";
  const RunResult run = RunMorlack(WithTheLibraryInChild(
      ScenarioRun(folder, kLargeBinary),
      AtOutputWrite(kKillAtWrite, "FAULT_SIGNAL", std::to_string(SIGKILL), log_path)));
  const std::string log = LogOf(log_path);
  ASSERT_NE(log.find("loaded"), std::string::npos) << kNotLoaded;
  ASSERT_TRUE(!run.exited && run.signal == SIGKILL) << Describe(run.exited, run.status, run.signal);
  const Space space = SpaceOf(folder / "OUTPUT.PAT");
  EXPECT_EQ(space.length, BytesWrittenBefore(log, kKillAtWrite));
  EXPECT_LE(space.past_the_end(), kMostSetAsideAhead + kRoundingAndIndex)
      << space.past_the_end() << " bytes held past the end of " << space.length;
  if (!MORLACK_PORTABLE_POSIX && SetsSpaceAside(folder)) {
    EXPECT_GE(space.past_the_end(), kMostSetAsideAhead / 4)
        << "no stretch was set aside ahead of the writes";
  }
}

// Ctrl-C typed at the terminal while the listing is written (the program paused before a
// write, so that the key lands there): the terminal sends SIGINT, and the run ends by it.
TEST(EndingSignals, CtrlCAtATerminalEndsTheListing) {
  if (MORLACK_EMULATED) GTEST_SKIP() << kNoLibrary;
  TempDir folder;
  TempDir logs;
  const std::string log_path = logs / "fault.log";
  WriteScenario(folder, kBinarySize);
  PtySession session(PausedAtATerminal(folder, log_path, {ProgramPath()}));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(WaitUntilPaused(session, log_path));
  session.Send("\x03");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(!exit.exited && !exit.timed_out && exit.signal == SIGINT)
      << (exit.timed_out ? "still running" : Describe(exit.exited, exit.status, exit.signal));
  // Standard error is the terminal: the line starts a row of its own, after the terminal's
  // own echo of the key.
  const std::string& shown = session.output();
  EXPECT_TRUE(shown.starts_with("Writing DATA.BIN to patch...")) << ShowBytes(shown);
  EXPECT_TRUE(shown.ends_with("\r\nmorlack: interrupted\r\n")) << ShowBytes(shown);
  EXPECT_TRUE(IsCooked(session.Settings()));
  ExpectTheOutputKeptAsWritten(folder, kBinarySize, "Ctrl-C");
  EXPECT_EQ(folder.Read("OUTPUT.PAT").size(), BytesWrittenBefore(LogOf(log_path), kAtWrite));
}

// Ctrl-C at the terminal while make runs the bundled Makefile: make sees the program die by
// the interrupt, deletes the target and fails, so the next make converts again instead of
// taking a broken OUTPUT.PAT as up to date.
TEST(EndingSignals, CtrlCUnderMakeDeletesTheTarget) {
  if (MORLACK_EMULATED) GTEST_SKIP() << kNoLibrary;
  const std::string make = FindProgram("make");
  if (make.empty()) GTEST_SKIP() << "GNU make is not installed";
  TempDir folder;
  TempDir logs;
  const std::string log_path = logs / "fault.log";
  for (const char* name : {"Makefile", "PATCH.PAT", "COLOURS.BIN", "MESSAGE.BIN"}) {
    fs::copy_file(fs::path(MORLACK_EXAMPLES_DIR) / name, folder / name);
  }
  folder.Write("LOGO.BIN", ScenarioBinary(kBinarySize));
  // The sources older than the target that make is to build.
  for (const char* name : {"Makefile", "PATCH.PAT", "LOGO.BIN", "COLOURS.BIN", "MESSAGE.BIN"}) {
    fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  const std::string morlack_variable = "MORLACK=" + ProgramPath();
  PtySession session(PausedAtATerminal(folder, log_path, {make, morlack_variable}));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(WaitUntilPaused(session, log_path));
  ASSERT_TRUE(folder.Exists("OUTPUT.PAT"));
  session.Send("\x03");
  const PtyExit exit = session.Wait();
  EXPECT_FALSE(exit.timed_out) << "make was still running: " << ShowBytes(session.output());
  EXPECT_FALSE(exit.ExitedWith(0)) << "make succeeded: " << ShowBytes(session.output());
  EXPECT_NE(session.output().find("morlack: interrupted"), std::string::npos)
      << ShowBytes(session.output());
  EXPECT_FALSE(folder.Exists("OUTPUT.PAT")) << "make kept the target of the interrupted run";

  RunOptions again;
  again.directory = folder.path();
  again.program = make;
  again.arguments = {morlack_variable};
  const RunResult next = RunMorlack(again);
  EXPECT_TRUE(next.ExitedWith(0)) << next.standard_output << next.standard_error;
  EXPECT_NE(next.standard_output.find("Writing LOGO.BIN to patch...done."), std::string::npos)
      << "the next make did not convert again: " << next.standard_output;
}

}  // namespace
}  // namespace morlack::testing
