// Hostile standard streams and interrupts: a standard output whose reader is gone or that
// is full, standard descriptors closed at start, and SIGINT during the conversion (which it
// ends) and during the keyboard wait (a break). The console may fail; the files must not.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers/expected_listing.h"
#include "helpers/show_bytes.h"
#include "reliability/scenario.h"

namespace morlack::testing {
namespace {

// The clean run and the runs compared with it must use this same size, since ExpectCleanResult
// matches OUTPUT.PAT byte for byte. The interrupt test below uses a far larger binary and
// therefore checks the output's length instead.
constexpr std::size_t kBinarySize = 3000;

// One clean run, made before the first test of the suite, gives the expected output that the tests
// share through clean_. They only read it, so their order does not matter.
class StandardStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { clean_ = new std::string(CleanScenarioOutput(kBinarySize)); }
  static void TearDownTestSuite() { delete clean_; }

  // The run is as clean as one with an ordinary standard output: it ends normally and
  // leaves the whole OUTPUT.PAT and no work file, and no console text went into a file.
  void ExpectCleanResult(const RunResult& run, const TempDir& folder) {
    EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_TRUE(run.ExitedWith(0)) << "status " << run.status;
    // A failed ASSERT leaves just this helper, not the calling test. It is here so that the next
    // line does not read a missing file.
    ASSERT_TRUE(folder.Exists("OUTPUT.PAT"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both listings in full; the first
    // 300 bytes are shown instead.
    EXPECT_TRUE(folder.Read("OUTPUT.PAT") == *clean_)
        << ShowBytes(folder.Read("OUTPUT.PAT").substr(0, 300));
    EXPECT_FALSE(folder.Exists("TEMP.TXT"));
    // A newly opened file takes the lowest free descriptor. With 0 or 1 closed at start, the
    // script or the binary could land there and receive console text, so both inputs are compared
    // too.
    EXPECT_EQ(folder.Read("PATCH.PAT"), kScenarioScript);
    EXPECT_EQ(folder.Read("DATA.BIN"), ScenarioBinary(kBinarySize));
  }

  static std::string* clean_;
};

std::string* StandardStreams::clean_ = nullptr;

TEST_F(StandardStreams, OutputThatCannotBeWrittenDoesNotStopTheRun) {
  struct Case {
    const char* name;
    // Runs in the child before the program starts. Zero lets the run go on; 77 marks a fault this
    // machine cannot make, and 125 a failed setup, which then fails the exit status check.
    int (*in_child)();
  };
  const Case cases[] = {
      {"a pipe whose reader is gone, SIGPIPE at its default",
       [] {
         int ends[2];
         if (pipe(ends) != 0) return 125;
         // With the read end closed here and the spare write end closed below, descriptor 1 is a
         // pipe without a reader, so a write raises SIGPIPE or fails with EPIPE.
         close(ends[0]);
         dup2(ends[1], 1);
         close(ends[1]);
         // An ignored signal stays ignored across exec. Without this reset, a SIGPIPE ignored by
         // the test runner would hide whether the program copes by itself.
         signal(SIGPIPE, SIG_DFL);
         return 0;
       }},
      {"/dev/full",
       [] {
         // Opening this device succeeds, but each write to it fails with ENOSPC, as on a full
         // disk.
         const int full = open("/dev/full", O_WRONLY);
         if (full < 0) return 77;
         dup2(full, 1);
         close(full);
         return 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    RunOptions options = ScenarioRun(folder, kBinarySize);
    options.in_child = c.in_child;
    const RunResult run = RunMorlack(options);
    if (run.ExitedWith(77)) continue;
    ExpectCleanResult(run, folder);
  }
}

TEST_F(StandardStreams, ClosedDescriptorsAtStart) {
  struct Case {
    const char* name;
    bool close_input;
    bool close_output;
  };
  const Case cases[] = {
      {"standard input closed", true, false},
      {"standard output closed", false, true},
      {"both closed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    RunOptions options = ScenarioRun(folder, kBinarySize);
    options.close_standard_input = c.close_input;
    options.close_standard_output = c.close_output;
    const RunResult run = RunMorlack(options);
    ExpectCleanResult(run, folder);
    // Console text can be checked only where standard output was left open to be captured.
    if (!c.close_output) {
      EXPECT_NE(run.standard_output.find("Writing DATA.BIN to patch...done."), std::string::npos);
    }
  }
}

// Starts the program in folder with standard output to a file and standard input from
// the given descriptor (or /dev/null when -1); returns its pid.
pid_t Start(const TempDir& folder, const std::string& output_path, int input,
            const std::vector<std::string>& arguments = {}, const std::string& error_path = "") {
  WriteFile(output_path, "");  // there to be read before the child has opened it
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  const int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
  const int out = open(output_path.c_str(), O_WRONLY);
  if (in < 0 || out < 0 || chdir(folder.path().c_str()) != 0) _exit(120);
  dup2(in, 0);
  dup2(out, 1);
  if (!error_path.empty()) {
    const int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) _exit(120);
    dup2(err, 2);
  }
  // Every signal at its default, as from an interactive shell: a test runner may have
  // ignored some.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
  }
  close_range(3, ~0U, 0);
  const std::string program = ProgramPath();
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(122);
}

// Kills a child that a failed assertion left running.
struct ChildGuard {
  pid_t pid;
  // Set once waitpid has collected the child, because its pid may then be reused and must not be
  // killed.
  bool reaped = false;
  ~ChildGuard() {
    if (!reaped && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

bool WaitForText(const std::string& path, const std::string& text, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// An interrupt sent from outside once the listing has begun (kill -INT, as from a terminal's
// Ctrl-C) ends the run at once, by that interrupt: the output keeps the start of the
// listing, with no space held past its end, and the work file stays, as at an error stop.
TEST_F(StandardStreams, InterruptDuringTheConversionEndsTheRunByIt) {
  constexpr std::size_t kLarge = 24u << 20;  // a listing of over 100 MB takes a while
  TempDir folder;
  WriteScenario(folder, kLarge);
  TempDir io;
  const std::string console = io / "console";
  const std::string errors = io / "errors";
  const pid_t pid = Start(folder, console, -1, {}, errors);
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  ASSERT_TRUE(WaitForText(console, "Writing DATA.BIN", 30000)) << ReadFile(console);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  guard.reaped = true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    GTEST_SKIP() << "the run ended before the interrupt reached it";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(WEXITSTATUS(status)));
  EXPECT_EQ(ReadFile(console), "Writing DATA.BIN to patch...");
  EXPECT_EQ(ReadFile(errors), "morlack: interrupted\n");
  EXPECT_TRUE(folder.Exists("TEMP.TXT"));
  const std::string output = folder.Read("OUTPUT.PAT");
  const std::string listing = ExpectedListing("$C000", ScenarioBinary(output.size() / 4 + 16));
  EXPECT_TRUE(output == ("; one listing\r\n" + listing).substr(0, output.size()))
      << "the " << output.size() << " bytes kept are not the start of the listing";
  struct stat status_of_output {};
  ASSERT_EQ(stat((folder / "OUTPUT.PAT").c_str(), &status_of_output), 0);
  // A block's rounding, and the file system's index of the file's pieces.
  EXPECT_LE(static_cast<std::uint64_t>(status_of_output.st_blocks) * 512,
            output.size() + (std::uint64_t{64} << 10));
}

TEST_F(StandardStreams, InterruptDuringTheRedirectedKeyboardWaitIsABreak) {
  TempDir folder;  // no PATCH.PAT: the "not found" message and the keyboard wait
  TempDir io;
  const std::string console = io / "console";
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);  // stays open and empty: the wait blocks
  const pid_t pid = Start(folder, console, keys[0]);
  ChildGuard guard{pid};
  close(keys[0]);
  ASSERT_TRUE(WaitForText(console, "? ", 10000)) << ShowBytes(ReadFile(console));
  // The prompt appears before the wait begins; this gives the program time to get into its read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_TRUE(WaitForText(console, "*Break*", 10000)) << ShowBytes(ReadFile(console));
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  guard.reaped = true;
  // Held open until the child has ended, so that end of input cannot finish the wait in place of
  // the interrupt.
  close(keys[1]);
  // 130 is 128 plus 2, the number of SIGINT. The program must exit with it by itself, not be
  // killed by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(WEXITSTATUS(status)));
  const std::string text = ReadFile(console);
  EXPECT_NE(text.find("? *Break*"), std::string::npos) << ShowBytes(text);
  EXPECT_FALSE(folder.Exists("PATCH.PAT")) << "the probe made a file of the script's name";
}

// Reads from the pseudo-terminal's master until text has arrived or time is up.
bool ReadUntil(int master, std::string& seen, const std::string& text, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // seen keeps its text between calls, so output that arrived together with an earlier match is
  // still found.
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // This also keeps a negative timeout from reaching poll, which would then wait without limit.
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    // On Linux, reading the master fails once the child's side is closed, so a program that ends
    // early does not use up the whole time.
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_F(StandardStreams, InterruptDuringTheTerminalKeyboardWaitRestoresTheTerminal) {
  TempDir folder;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  // The child gets the terminal as its standard input, output and error and as its controlling
  // terminal.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(120);
    const std::string program = ProgramPath();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(122);
  }
  ChildGuard guard{pid};
  std::string seen;
  ASSERT_TRUE(ReadUntil(master, seen, "? ", 10000)) << ShowBytes(seen);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  termios during{};
  // On Linux the master reports the settings of the terminal the child uses, so the test can see
  // them from outside.
  ASSERT_EQ(tcgetattr(master, &during), 0);
  EXPECT_EQ(during.c_lflag & ICANON, 0u) << "the wait reads the terminal raw";
  // Sent directly rather than typed as Ctrl-C, so it does not depend on the terminal turning that
  // key into a signal.
  kill(pid, SIGINT);
  ASSERT_TRUE(ReadUntil(master, seen, "Hit any key to return to system", 10000)) << ShowBytes(seen);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the short pause
  ASSERT_EQ(write(master, "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  guard.reaped = true;
  termios after{};
  // Read after the child has ended, so its last change counts, and before the master is closed.
  ASSERT_EQ(tcgetattr(master, &after), 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(WEXITSTATUS(status)));
  EXPECT_NE(seen.find("*Break*"), std::string::npos) << ShowBytes(seen);
  // All three flags must be back, and the mask leaves other flags out of the comparison. A
  // terminal still without ECHO would fail even with ICANON and ISIG set.
  const tcflag_t restored = ICANON | ECHO | ISIG;
  EXPECT_EQ(after.c_lflag & restored, restored) << "the terminal was left raw";
}

}  // namespace
}  // namespace morlack::testing
