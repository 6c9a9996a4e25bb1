// The real host: the Host interface carried out with POSIX calls on file descriptors.
// This file's external interface is just RealHost().
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/error_codes.h"
#include "host/host.h"
#include "host/posix_diagnostic_line.h"
#include "host/posix_ending_signals.h"
#include "host/posix_file_times.h"
#include "host/posix_interrupted.h"
#include "host/posix_linux_extras.h"
#include "host/posix_raw_mode.h"
#include "host/whole_transfer.h"

namespace morlack::host {
namespace {

// Set from the SIGINT handler. `interrupt_arrived` stays set for InterruptArrived;
// `interrupt_pending` is taken by the one read of standard input that it breaks off, so
// that a caller who reads again waits for real input instead of spinning on EINTR.
volatile sig_atomic_t interrupt_arrived = 0;
volatile sig_atomic_t interrupt_pending = 0;

extern "C" void NoteInterrupt(int) {
  interrupt_arrived = 1;
  interrupt_pending = 1;
}

void SetDisposition(int signal_number, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must come back with EINTR
  sigaction(signal_number, &action, previous);
}

Outcome FromResult(std::int64_t result) {
  return result < 0 ? Outcome::Failure(errno) : Outcome::Success(result);
}

// Writes all of data: goes on after a short write, repeats a write that a signal broke
// off, and never writes a byte twice.
Outcome WriteAll(int fd, const void* data, std::size_t count) {
  return WriteUntilDone(
      [fd](const char* bytes, std::size_t left) {
        return FromResult(RepeatWhileInterrupted([&] { return ::write(fd, bytes, left); }));
      },
      data, count);
}

// One read, repeated when a signal broke it off before any byte moved.
Outcome ReadOnce(int fd, void* buffer, std::size_t count) {
  return FromResult(RepeatWhileInterrupted([&] { return ::read(fd, buffer, count); }));
}

// One transfer on a handle that Open may have left non-blocking (a regular file): when the
// flag breaks it off with EAGAIN, the flag is cleared and the transfer made again, so that
// it waits as a transfer of the host always does.
template <typename Transfer>
Outcome UntilItBlocks(int fd, const Transfer& transfer) {
  const Outcome first = transfer();
  if (first.ok() || (first.error != EAGAIN && first.error != EWOULDBLOCK)) return first;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_NONBLOCK) == 0) return first;
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return Outcome::Failure(errno);
  return transfer();
}

// Waits until fd has something to read (or its other end is gone).
void WaitUntilReadable(int fd) {
  RepeatWhileInterrupted([&] { return AwaitInput(fd); });
}

int Descriptor(StandardStream stream) {
  return stream == StandardStream::kInput ? STDIN_FILENO : STDOUT_FILENO;
}

// A folder open for its listing, closed on every way out, also when the taker of its names
// runs out of memory. Not a std::unique_ptr: <memory> does not build against POSIX alone.
class ListedFolder {
 public:
  explicit ListedFolder(DIR* directory) : directory_(directory) {}
  ~ListedFolder() {
    if (directory_ != nullptr) ::closedir(directory_);
  }
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;
  DIR* get() const { return directory_; }

 private:
  DIR* directory_;
};

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

void FillInfo(const struct stat& status, FileInfo* info) {
  if (S_ISREG(status.st_mode)) {
    info->kind = FileKind::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    info->kind = FileKind::kDirectory;
  } else if (S_ISCHR(status.st_mode)) {
    info->kind = FileKind::kCharacterDevice;
  } else if (S_ISLNK(status.st_mode)) {
    info->kind = FileKind::kLink;
  } else {
    info->kind = FileKind::kOther;
  }
  info->device = static_cast<std::uint64_t>(status.st_dev);
  info->inode = static_cast<std::uint64_t>(status.st_ino);
  info->size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  // A link's own mode bits mean nothing on Linux: it counts as writable.
  info->has_write_bit =
      S_ISLNK(status.st_mode) || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->modified_ns = ModifiedNanoseconds(status);
  info->changed_ns = ChangedNanoseconds(status);
}

// A host path as the *at calls take it: the empty path names the folder itself.
const char* AtPath(const std::string& path) { return path.empty() ? "." : path.c_str(); }

class PosixHost : public Host {
 public:
  Outcome Open(const std::string& path, OpenOptions options, FileInfo* info) override {
    // O_NOCTTY: opening a terminal device by name must not make it our controlling one.
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (options.access) {
      case Access::kRead:
        flags |= O_RDONLY;
        break;
      case Access::kWrite:
        flags |= O_WRONLY;
        break;
    }
    // With O_CREAT, O_EXCL fails on any entry at the name with EEXIST, a symbolic link too
    // (even one to nothing); O_NOFOLLOW says so twice.
    if (options.create_new) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    // Opened without blocking, so that a FIFO with nobody at its other end is refused
    // (ENXIO) instead of holding the program for ever.
    flags |= O_NONBLOCK;
    const int fd =
        RepeatWhileInterrupted([&] { return ::openat(run_folder_, AtPath(path), flags, 0666); });
    if (fd < 0) return Outcome::Failure(errno);
    struct stat status;
    // Any other kind of file then blocks as usual. A regular file keeps the flag, which
    // means nothing for one (its transfers never wait for another process), and should a
    // file system ever make a transfer of one wait, Read and Write clear it then. Of the
    // flags F_SETFL can change, O_NONBLOCK is the only one set here.
    if (::fstat(fd, &status) != 0 || (!S_ISREG(status.st_mode) && ::fcntl(fd, F_SETFL, 0) == -1)) {
      const int error = errno;
      ::close(fd);
      // A file this open made, and that nobody can be handed, is not left behind.
      if (options.create_new) ::unlinkat(run_folder_, AtPath(path), 0);
      return Outcome::Failure(error);
    }
    FillInfo(status, info);
    return Outcome::Success(fd);
  }

  Outcome Read(int handle, void* buffer, std::size_t count) override {
    return ReadUntilFull(
        [handle](char* bytes, std::size_t left) {
          return UntilItBlocks(handle, [&] { return ReadOnce(handle, bytes, left); });
        },
        buffer, count);
  }

  Outcome Write(int handle, const void* data, std::size_t count) override {
    return WriteUntilDone(
        [handle](const char* bytes, std::size_t left) {
          return UntilItBlocks(handle, [&] {
            return FromResult(RepeatWhileInterrupted([&] { return ::write(handle, bytes, left); }));
          });
        },
        data, count);
  }

  // An offset past what off_t holds comes out negative, which lseek refuses (EINVAL).
  Outcome Seek(int handle, std::uint64_t offset) override {
    return FromResult(::lseek(handle, static_cast<off_t>(offset), SEEK_SET));
  }

  Outcome Truncate(int handle) override {
    return FromResult(RepeatWhileInterrupted([&] { return ::ftruncate(handle, 0); }));
  }

  // A range past what off_t holds comes out negative (EINVAL) or too long (EFBIG), both
  // refused by the system itself. The file is noted first, so that a signal that ends the
  // run as soon as the space is there still finds it to give back.
  Outcome ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) override {
    if (!SpaceAsidePays(handle) || !NoteSpaceSetAside(handle)) {
      return Outcome::Failure(EOPNOTSUPP);
    }
    return FromResult(RepeatWhileInterrupted([&] {
      return SetSpaceAside(handle, static_cast<off_t>(offset), static_cast<off_t>(length));
    }));
  }

  // Setting the length a file already has frees the blocks past its end.
  Outcome ReleaseSpace(int handle) override {
    struct stat status;
    if (::fstat(handle, &status) != 0) return Outcome::Failure(errno);
    const Outcome released =
        FromResult(RepeatWhileInterrupted([&] { return ::ftruncate(handle, status.st_size); }));
    if (released.ok()) ForgetSpaceSetAside(handle);
    return released;
  }

  Outcome Stat(int handle, FileInfo* info) override {
    struct stat status;
    if (::fstat(handle, &status) != 0) return Outcome::Failure(errno);
    FillInfo(status, info);
    return Outcome::Success();
  }

  Outcome StatPath(const std::string& path, FileInfo* info) override {
    struct stat status;
    if (::fstatat(run_folder_, AtPath(path), &status, 0) != 0) return Outcome::Failure(errno);
    FillInfo(status, info);
    return Outcome::Success();
  }

  Outcome StatEntry(const std::string& path, FileInfo* info) override {
    struct stat status;
    if (::fstatat(run_folder_, AtPath(path), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Outcome::Failure(errno);
    }
    FillInfo(status, info);
    return Outcome::Success();
  }

  Outcome Close(int handle) override {
    ForgetSpaceSetAside(handle);  // its number may soon name another file
    // On Linux the descriptor is gone even when close reports EINTR; closing it again
    // could close a descriptor opened meanwhile, so EINTR counts as done.
    if (::close(handle) != 0 && errno != EINTR) return Outcome::Failure(errno);
    return Outcome::Success();
  }

  Outcome Duplicate(int handle) override { return FromResult(::fcntl(handle, F_DUPFD_CLOEXEC, 0)); }

  Outcome Delete(const std::string& path) override {
    return FromResult(::unlinkat(run_folder_, AtPath(path), 0));
  }

  // The entry's status and its removal are two calls: the check narrows the time in which
  // another program can put a file in the place of the one expected to the time between
  // them, which POSIX offers no way to close.
  Outcome DeleteIfSame(const std::string& path, FileIdentity expected) override {
    struct stat status;
    if (::fstatat(run_folder_, AtPath(path), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Outcome::Failure(errno == ENOENT ? kErrorReplaced : errno);
    }
    const FileIdentity found{static_cast<std::uint64_t>(status.st_dev),
                             static_cast<std::uint64_t>(status.st_ino)};
    if (found != expected) return Outcome::Failure(kErrorReplaced);
    return FromResult(::unlinkat(run_folder_, AtPath(path), 0));
  }

  Outcome Rename(const std::string& from, const std::string& to) override {
    return FromResult(::renameat(run_folder_, AtPath(from), run_folder_, AtPath(to)));
  }

  Outcome ListDirectory(const std::string& path, const NameSink& take) override {
    const int fd = RepeatWhileInterrupted([&] {
      return ::openat(run_folder_, AtPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) return Outcome::Failure(errno);
    const ListedFolder directory(::fdopendir(fd));
    if (directory.get() == nullptr) {
      const int error = errno;
      ::close(fd);
      return Outcome::Failure(error);
    }
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(directory.get());
      if (entry == nullptr) return errno != 0 ? Outcome::Failure(errno) : Outcome::Success();
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") take(name);
    }
  }

  Outcome CurrentDirectory(std::string* path) override {
    // The path has no fixed limit: grow the buffer until it fits.
    std::vector<char> buffer(256);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        *path = buffer.data();
        return Outcome::Success();
      }
      if (errno != ERANGE) return Outcome::Failure(errno);
      buffer.resize(buffer.size() * 2);
    }
  }

  // A relative name stays relative: the *at calls reach it from the run's folder.
  Outcome FindNameStart(char drive, bool relative, NameStart* start) override {
    if (drive != 0 && drive != 'C') return Outcome::Failure(ENODEV);
    start->current.clear();
    if (relative) {
      start->root.clear();
    } else {
      // Not = "/": GCC 12 at -O3 gives a false -Wrestrict warning for that assignment.
      start->root.assign(1, '/');
    }
    return Outcome::Success();
  }

  Outcome OpenRunFolder() override {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
    int fd = RepeatWhileInterrupted([&] { return ::open(".", kFlags); });
    // A folder that may be searched but not read is still a folder to work in, unlocked.
    if (fd < 0 && errno == EACCES) fd = RepeatWhileInterrupted(OpenFolderToSearch);
    if (fd < 0 && fd != AT_FDCWD) return Outcome::Failure(errno);
    if (run_folder_ != AT_FDCWD) ::close(run_folder_);
    run_folder_ = fd;
    return Outcome::Success();
  }

  // POSIX systems reserve no names for devices.
  bool FileSystemIgnoresCase() override { return FolderIgnoresCase(run_folder_); }
  bool IsReservedDeviceName(std::string_view) override { return false; }

  Outcome LockFolder(const std::string& path) override {
    // The run's folder is locked through the descriptor the run holds of it.
    const bool own = path.empty() && run_folder_ != AT_FDCWD;
    const int fd = own ? run_folder_ : RepeatWhileInterrupted([&] {
      return ::openat(run_folder_, AtPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) return Outcome::Failure(errno);
    // flock, not fcntl locks: it works on a folder opened for reading, and the lock
    // belongs to this descriptor, which is left open for the rest of the process (a
    // descriptor that may only search the folder cannot hold it: EBADF).
    if (RepeatWhileInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
      return Outcome::Success();
    }
    const int error = errno == EAGAIN ? EWOULDBLOCK : errno;
    if (!own) ::close(fd);
    return Outcome::Failure(error);
  }

  std::int64_t ClockNanoseconds() override {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
  }

  bool IsTerminal(StandardStream stream) override { return ::isatty(Descriptor(stream)) == 1; }

  int TerminalColumns(StandardStream stream) override {
    struct winsize size = {};
    if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

  Outcome StatStandardOutput(FileInfo* info) override { return Stat(STDOUT_FILENO, info); }

  Outcome WriteStandardOutput(const void* data, std::size_t count) override {
    return WriteAll(STDOUT_FILENO, data, count);
  }

  void WriteDiagnostic(std::string_view line, bool fresh_row) override {
    WriteDiagnosticLine(line, fresh_row);
  }

  Outcome ReadStandardInput(void* buffer, std::size_t count) override {
    for (;;) {
      if (catching_interrupts_ && WaitForInputOrInterrupt()) return Outcome::Failure(EINTR);
      const ssize_t got = ::read(STDIN_FILENO, buffer, count);
      if (got >= 0) return Outcome::Success(got);
      if (errno == EINTR) {
        if (catching_interrupts_ && interrupt_pending) {
          interrupt_pending = 0;
          return Outcome::Failure(EINTR);
        }
        continue;
      }
      // A terminal or pipe that an earlier program left non-blocking: wait for the input
      // instead of taking its absence for an answer.
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Outcome::Failure(errno);
      if (!catching_interrupts_) WaitUntilReadable(STDIN_FILENO);
    }
  }

  Outcome WriteInputTerminal(const void* data, std::size_t count) override {
    if (tty_fd_ < 0) {
      Outcome direct = WriteAll(STDIN_FILENO, data, count);
      // A terminal on standard input that was opened for reading only: write to the
      // process's terminal by its own name instead, from then on.
      if (direct.error != EBADF) return direct;
      if (tty_error_ != 0) return Outcome::Failure(tty_error_);
      tty_fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (tty_fd_ < 0) {
        tty_error_ = errno;
        return Outcome::Failure(tty_error_);
      }
    }
    return WriteAll(tty_fd_, data, count);
  }

  bool EnterRawMode() override { return EnterGuardedRawMode(STDIN_FILENO); }

  void RestoreTerminal() override { LeaveGuardedRawMode(); }

  void DiscardTypeAhead() override { ::tcflush(STDIN_FILENO, TCIFLUSH); }

  bool WaitForInput(int milliseconds) override {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t end_ns =
        Nanoseconds(now) + static_cast<std::int64_t>(milliseconds) * 1000000LL;
    for (;;) {
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      std::int64_t left_ns = end_ns - Nanoseconds(now);
      int left_ms = left_ns > 0 ? static_cast<int>((left_ns + 999999) / 1000000) : 0;
      int ready = InputWithin(STDIN_FILENO, left_ms);
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

  void Pause(int milliseconds) override {
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    RepeatWhileInterrupted([&] { return ::nanosleep(&left, &left); });
  }

  void PrepareProcess(const OutsideEndLines& lines) override {
    // A closed standard descriptor gets /dev/null, so that no file the run opens is handed
    // 0, 1 or 2. Descriptors are handed out lowest first, so filling 0, 1 and 2 in turn puts
    // /dev/null exactly on the closed ones.
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
    // Ignored, these leave a write to a pipe nobody reads, and one past RLIMIT_FSIZE, to fail
    // with EPIPE and EFBIG instead of killing the run.
    SetDisposition(SIGPIPE, SIG_IGN);
    SetDisposition(SIGXFSZ, SIG_IGN);
    // SIGINT, SIGQUIT, SIGTERM and SIGHUP end the run (posix_ending_signals.h).
    EndRunOnSignals(lines, ::isatty(STDERR_FILENO) == 1);
  }

  // The handling of SIGINT that the catching replaced comes back when it ends.
  void CatchInterrupts(bool on) override {
    if (on) {
      interrupt_arrived = 0;
      interrupt_pending = 0;
      if (!catching_interrupts_) SetDisposition(SIGINT, NoteInterrupt, &interrupt_before_);
    } else if (catching_interrupts_) {
      ::sigaction(SIGINT, &interrupt_before_, nullptr);
    }
    catching_interrupts_ = on;
  }

  bool InterruptArrived() override { return interrupt_arrived != 0; }

 private:
  // Waits until standard input can be read, with SIGINT blocked except inside the wait, so an
  // interrupt that comes just before the wait cannot be missed and leave the read blocked.
  // True when an interrupt came first (and is taken).
  bool WaitForInputOrInterrupt() {
    sigset_t interrupt_only{}, before{};
    sigemptyset(&interrupt_only);
    sigaddset(&interrupt_only, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt_only, &before);
    bool interrupted = false;
    for (;;) {
      if (interrupt_pending) {
        interrupt_pending = 0;
        interrupted = true;
        break;
      }
      sigset_t during = before;
      sigdelset(&during, SIGINT);
      if (AwaitInputUnblocking(STDIN_FILENO, &during) >= 0 || errno != EINTR) break;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return interrupted;
  }

  bool catching_interrupts_ = false;
  // Where relative paths start: the run's folder, once OpenRunFolder has taken it.
  int run_folder_ = AT_FDCWD;
  struct sigaction interrupt_before_ = {};
  int tty_fd_ = -1;
  int tty_error_ = 0;
};

}  // namespace

Host& RealHost() {
  static PosixHost host;
  return host;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string_view TextLineEnd() { return "\n"; }

std::size_t NameComponentLength(std::string_view component) { return component.size(); }

}  // namespace morlack::host
