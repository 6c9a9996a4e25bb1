// The pseudo-terminal session of pty_session.h, on forkpty.
#include "helpers/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "helpers/run_program.h"

namespace morlack::testing {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtySession::PtySession(const PtyOptions& options) {
  const std::string program = options.program.empty() ? ProgramPath() : options.program;
  std::vector<std::string> words{program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    // The program must meet SIGINT at its default, as from a shell, whatever the test
    // runner set.
    signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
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

void PtySession::Interrupt() {
  if (pid_ > 0 && !reaped_) kill(pid_, SIGINT);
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

}  // namespace morlack::testing
