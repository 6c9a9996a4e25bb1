// The pseudo-terminal session of pty_session.h, on openpty and login_tty.
#include "helpers/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "helpers/run_program.h"

namespace morlack::testing {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Execs the program with every signal at its default and none blocked, as from a shell,
// whatever the test runner set (nohup, say, leaves SIGHUP ignored).
[[noreturn]] void ExecProgram(const std::string& program, char** argv) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(program.c_str(), argv);
  _exit(127);
}

// The job-control shell of PtyOptions::as_job, in the session leader: runs the program in
// a process group of its own in the foreground, takes the terminal back while it is
// stopped, gives it back and continues it on SIGUSR1 (the test's `fg`), and ends as the
// program ended.
[[noreturn]] void LeadJob(int report, const std::string& program, char** argv) {
  signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from the background
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGUSR1);
  sigprocmask(SIG_BLOCK, &resume, nullptr);
  const pid_t job = fork();
  if (job < 0) _exit(125);
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    ExecProgram(program, argv);
  }
  setpgid(job, job);
  tcsetpgrp(0, job);
  if (write(report, &job, sizeof job) != sizeof job) _exit(125);
  close(report);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (WIFSTOPPED(status)) {
      tcsetpgrp(0, getpid());
      int received = 0;
      sigwait(&resume, &received);
      tcsetpgrp(0, job);
      kill(-job, SIGCONT);
      continue;
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    const int ended_by = WTERMSIG(status);
    signal(ended_by, SIG_DFL);
    sigset_t just_that;
    sigemptyset(&just_that);
    sigaddset(&just_that, ended_by);
    sigprocmask(SIG_UNBLOCK, &just_that, nullptr);
    raise(ended_by);
    _exit(128 + ended_by);
  }
}
}  // namespace

PtySession::PtySession(const PtyOptions& options) {
  const std::string program = options.program.empty() ? ProgramPath() : options.program;
  std::vector<std::string> words{program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The job's process id comes back through this pipe when the program runs as a job.
  int report[2] = {-1, -1};
  if (options.as_job && pipe2(report, O_CLOEXEC) != 0) return;

  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  // The terminal is made and its settings read before the child exists, which could
  // change them at once.
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
  tcgetattr(slave, &initial_settings_);
  pid_ = fork();
  if (pid_ == 0) {
    close(master_);
    if (login_tty(slave) != 0) _exit(126);
    const rlimit no_core{0, 0};  // a program killed by SIGQUIT leaves no core file
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.non_blocking_terminal) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.as_job) LeadJob(report[1], program, argv.data());
    ExecProgram(program, argv.data());
  }
  close(slave);
  if (options.as_job) {
    close(report[1]);
    if (pid_ > 0 && read(report[0], &program_pid_, sizeof program_pid_) != sizeof program_pid_) {
      program_pid_ = -1;
    }
    close(report[0]);
  } else {
    program_pid_ = pid_;
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    if (program_pid_ > 0 && program_pid_ != pid_) kill(program_pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Send(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::Signal(int signal_number) {
  if (program_pid_ > 0 && !reaped_) kill(program_pid_, signal_number);
}

bool PtySession::Stopped() const {
  // The state is the field after the command name in parentheses.
  std::ifstream file("/proc/" + std::to_string(program_pid_) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

bool PtySession::WaitUntilStopped(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (Stopped()) return true;
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || !ReadSome(left < 5 ? left : 5)) return false;
  }
}

bool PtySession::Continue(int timeout_ms) {
  if (pid_ <= 0 || reaped_ || program_pid_ == pid_) return false;
  kill(pid_, SIGUSR1);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!Stopped()) return true;
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || !ReadSome(left < 5 ? left : 5)) return false;
  }
}

bool PtySession::ReadSome(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  const int ready = poll(&fd, 1, timeout_ms);
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;  // EIO: every slave descriptor is closed
}

bool PtySession::ReadUntil(std::string_view text, int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (output_.find(text) == std::string::npos) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || !ReadSome(left)) return output_.find(text) != std::string::npos;
  }
  return true;
}

bool PtySession::WaitForRawMode(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if ((Settings().c_lflag & ICANON) == 0) return true;
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || !ReadSome(left < 5 ? left : 5)) return false;
  }
}

PtyExit PtySession::Wait(int timeout_ms, bool keep_running) {
  PtyExit result;
  if (pid_ <= 0 || reaped_) return result;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      result.timed_out = true;
      if (keep_running) return result;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    if (!ReadSome(left < 20 ? left : 20)) {
      // The terminal is closed; the program is about to end.
      waitpid(pid_, &status, 0);
      break;
    }
  }
  reaped_ = true;
  // What the program wrote just before it ended.
  for (;;) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  if (WIFEXITED(status)) {
    result.exited = !result.timed_out;
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

termios PtySession::Settings() const {
  termios settings{};
  tcgetattr(master_, &settings);
  return settings;
}

void PtySession::SetSettings(const termios& settings) { tcsetattr(master_, TCSANOW, &settings); }

}  // namespace morlack::testing
