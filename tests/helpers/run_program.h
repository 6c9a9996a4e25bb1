// Runs the built morlack program as its own process, the way a user would: in a chosen
// folder, with chosen standard input, standard output and standard error captured apart.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace morlack::testing {

// The path of the built program (MORLACK_BINARY in the environment overrides it).
std::string ProgramPath();

// The files that make up what ProgramPath() starts: the executable and, for a cross build,
// the emulator that runs it (empty for a program this system runs by itself).
struct ProgramFiles {
  std::string executable;
  std::string emulator;
  std::string emulator_arguments;  // put before the executable, separated by blanks
};
ProgramFiles ProgramToRun();

struct RunOptions {
  std::string directory;               // the current directory of the child
  std::vector<std::string> arguments;  // after the program's name
  std::string standard_input;          // given through a file; ignored when stdin is closed
  bool close_standard_input = false;   // start with descriptor 0 closed
  bool close_standard_output = false;  // start with descriptor 1 closed (output not captured)
  // Runs in the child after the standard descriptors are set up and before exec, e.g. to
  // set limits or signal dispositions. A non-zero return ends the child with that status
  // (77 tells the test to skip).
  std::function<int()> in_child;
  std::string program;  // defaults to ProgramPath()
  int timeout_seconds = 60;
};

struct RunResult {
  bool exited = false;  // ended by exit, not by a signal
  int status = -1;      // the exit status when exited
  int signal = 0;       // the signal that ended it otherwise
  bool timed_out = false;
  std::string standard_output;
  std::string standard_error;

  bool ExitedWith(int s) const { return exited && status == s; }
};

RunResult RunMorlack(const RunOptions& options);

// Starts every run before it waits for any, so that they run at the same time, from this
// one thread: a fork from a process with other threads can hang under a user-mode
// emulator such as qemu-user.
std::vector<RunResult> RunMorlackTogether(const std::vector<RunOptions>& runs);

}  // namespace morlack::testing
