// Running the built program in a child process (run_program.h).
#include "helpers/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "helpers/temp_dir.h"

namespace morlack::testing {

namespace {

// The program MORLACK_BINARY names, if it is set.
const char* ProgramFromEnvironment() {
  const char* from_environment = std::getenv("MORLACK_BINARY");
  // A variable set to nothing counts as unset.
  return from_environment != nullptr && *from_environment != '\0' ? from_environment : nullptr;
}

// Starts the program as options say, with its standard input and output in files of io;
// the child's pid.
pid_t StartChild(const RunOptions& options, const TempDir& io) {
  const std::string input_path = io / "stdin";
  const std::string output_path = io / "stdout";
  const std::string error_path = io / "stderr";
  // Written before the fork, so the child finds it complete. With files instead of pipes, no one
  // has to drain the output while the child runs.
  WriteFile(input_path, options.standard_input);
  const std::string program = options.program.empty() ? ProgramPath() : options.program;

  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These point into argv_storage, which must not change from here until execv.
  for (std::string& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a test's signals reach only the child
    int in = open(input_path.c_str(), O_RDONLY);
    int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The statuses 120, 121 and 122 tell a failed redirection, change of folder and exec apart.
    if (in < 0 || out < 0 || err < 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    // Closed only after the dup2 calls, which would otherwise fill the descriptor again.
    if (options.close_standard_input) close(0);
    if (options.close_standard_output) close(1);
    // Comes before execv, so a relative program path is resolved from the new folder.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(121);
    if (options.in_child) {
      const int status = options.in_child();
      if (status != 0) _exit(status);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(122);
  }
  return pid;
}

// Waits for the child until the deadline, kills it past that, and collects its output.
RunResult FinishChild(pid_t pid, std::chrono::steady_clock::time_point deadline,
                      const TempDir& io) {
  RunResult result;
  int status = 0;
  for (;;) {
    // Asked before the deadline is checked, so a child that has already ended is not reported as
    // timed out, however late this call comes.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The negative pid reaches the whole group made by setpgid in StartChild, including
      // processes the child started there.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An exit with 3 gives exited and status 3; a child killed at the deadline gives signal SIGKILL,
  // with exited false and status still -1.
  if (WIFEXITED(status)) {
    result.exited = true;
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // A child that never came as far as its output file has none.
  result.standard_output = io.Exists("stdout") ? io.Read("stdout") : std::string();
  result.standard_error = io.Exists("stderr") ? io.Read("stderr") : std::string();
  return result;
}

// Counts from this call, so it is made right after the child starts.
std::chrono::steady_clock::time_point DeadlineOf(const RunOptions& options) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
}

}  // namespace

std::string ProgramPath() {
  const char* from_environment = ProgramFromEnvironment();
  return from_environment != nullptr ? from_environment : MORLACK_BINARY_PATH;
}

ProgramFiles ProgramToRun() {
  // An overriding program is taken to run by itself, with no emulator.
  if (const char* from_environment = ProgramFromEnvironment()) return {from_environment, "", ""};
  return {MORLACK_EXECUTABLE_PATH, MORLACK_EMULATOR_PATH, MORLACK_EMULATOR_ARGUMENTS};
}

RunResult RunMorlack(const RunOptions& options) {
  // Must live until FinishChild has read the output files in it.
  TempDir io;
  const pid_t pid = StartChild(options, io);
  return FinishChild(pid, DeadlineOf(options), io);
}

std::vector<RunResult> RunMorlackTogether(const std::vector<RunOptions>& runs) {
  std::vector<std::unique_ptr<TempDir>> io;
  std::vector<pid_t> pids;
  std::vector<std::chrono::steady_clock::time_point> deadlines;
  for (const RunOptions& options : runs) {
    // One folder for each run, since the file names inside are the same.
    io.push_back(std::make_unique<TempDir>());
    pids.push_back(StartChild(options, *io.back()));
    // Taken at each start, so time spent waiting for earlier runs counts too: two hanging runs of
    // 60 seconds end after about 60, not 120.
    deadlines.push_back(DeadlineOf(options));
  }
  std::vector<RunResult> results;
  // Collected in the order of runs, whichever child ends first, so results[i] belongs to runs[i].
  for (std::size_t i = 0; i < runs.size(); ++i) {
    results.push_back(FinishChild(pids[i], deadlines[i], *io[i]));
  }
  return results;
}

}  // namespace morlack::testing
