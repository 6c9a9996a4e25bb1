// A fault-injecting library for LD_PRELOAD: it stands in front of the C library's calls on
// files that the program makes (open, read, write, close, fcntl, lseek, flock, stat, lstat,
// fstat, ftruncate, fallocate, opendir and fdopendir, readdir, with their 64 and at variants, and
// tcsetattr), counts them, and fails a chosen one with a chosen errno, so that a test can
// make the real built program meet an error it cannot make otherwise; in front of ppoll and
// pselect (the key wait's, of the portable host) it can also make an interrupt arrive at the
// worst moment. It is set up by the environment:
//   FAULT_OP     the kind of call to fail: open, read, write, close, fcntl, lseek, flock,
//                stat, lstat, fstat, ftruncate, fallocate, opendir, readdir or
//                tcsetattr (each counts all its variants)
//   FAULT_NTH    which call of that kind fails (1 is the first); 0 only counts
//   FAULT_ERRNO  the errno to fail it with, a name (EIO, ENOSPC, ...) or a number
//   FAULT_PATH   when set, only calls on paths holding this text are counted (opens,
//                stat, lstat, opendir), and only calls on the descriptors and folder
//                streams such calls returned
//   FAULT_SHRINK when set to N, the first file opened from a matching path is cut to N
//                bytes just before its first read, as another program might cut it
//   FAULT_INTERRUPT_BEFORE_WAIT  when set, SIGINT is raised just before the first ppoll or
//                pselect starts, as an interrupt that arrives a moment before a wait begins
//   FAULT_RUN    when set, the chosen call does not fail: this shell command is run, and
//                waited for, just before the call is made ("ran" or "run failed" in the log)
//   FAULT_SIGNAL when set to a signal number, the chosen call is not failed: that signal
//                is raised just before it is made (the call goes on if the program lives)
//   FAULT_PAUSE  when set to N, the chosen call is not failed: the program logs "paused"
//                and sleeps N seconds just before it is made, so that a test can act from
//                outside at that moment; a signal whose handler does not return ends it
//   FAULT_LOG    a file that gets "loaded", then one line per counted call: its kind, its
//                number, the byte count asked for by a read or write ("write 3 4096"), for
//                a tcsetattr the signals blocked at the call ("tcsetattr 1 blocked 1 15 20"),
//                and "fails errno N" on a call that fails
// A failing close really closes the descriptor first, as a close that reports EIO does.
// The program under test is single-threaded, so the counters need no locking.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Op {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kFcntl,
  kLseek,
  kFlock,
  kStat,
  kLstat,
  kFstat,
  kFtruncate,
  kFallocate,
  kOpendir,
  kReaddir,
  kTcsetattr,
  kOpCount,
  kNoOp = kOpCount
};
constexpr const char* kOpNames[kOpCount] = {
    "open",  "read",  "write",     "close",     "fcntl",   "lseek",   "flock",    "stat",
    "lstat", "fstat", "ftruncate", "fallocate", "opendir", "readdir", "tcsetattr"};

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);
using FcntlFn = int (*)(int, int, ...);
using LseekFn = off_t (*)(int, off_t, int);
using FlockFn = int (*)(int, int);
using StatFn = int (*)(const char*, struct stat*);
using StatAtFn = int (*)(int, const char*, struct stat*, int);
using FstatFn = int (*)(int, struct stat*);
using FtruncateFn = int (*)(int, off_t);
using FallocateFn = int (*)(int, int, off_t, off_t);
using OpendirFn = DIR* (*)(const char*);
using FdopendirFn = DIR* (*)(int);
using ReaddirFn = struct dirent* (*)(DIR*);
using Readdir64Fn = struct dirent64* (*)(DIR*);
using ClosedirFn = int (*)(DIR*);
using TcsetattrFn = int (*)(int, int, const struct termios*);
using PpollFn = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
using PselectFn = int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
using Stat64Fn = int (*)(const char*, struct stat64*);
using StatAt64Fn = int (*)(int, const char*, struct stat64*, int);
using Fstat64Fn = int (*)(int, struct stat64*);
using Lseek64Fn = off64_t (*)(int, off64_t, int);
using Ftruncate64Fn = int (*)(int, off64_t);
using Fallocate64Fn = int (*)(int, int, off64_t, off64_t);

struct Real {
  OpenFn open = nullptr;
  OpenFn open64 = nullptr;
  OpenAtFn openat = nullptr;
  OpenAtFn openat64 = nullptr;
  ReadFn read = nullptr;
  WriteFn write = nullptr;
  CloseFn close = nullptr;
  FcntlFn fcntl = nullptr;
  FcntlFn fcntl64 = nullptr;
  LseekFn lseek = nullptr;
  Lseek64Fn lseek64 = nullptr;
  FlockFn flock = nullptr;
  StatFn stat = nullptr;
  Stat64Fn stat64 = nullptr;
  StatFn lstat = nullptr;
  Stat64Fn lstat64 = nullptr;
  StatAtFn fstatat = nullptr;
  StatAt64Fn fstatat64 = nullptr;
  FstatFn fstat = nullptr;
  Fstat64Fn fstat64 = nullptr;
  FtruncateFn ftruncate = nullptr;
  Ftruncate64Fn ftruncate64 = nullptr;
  FallocateFn fallocate = nullptr;
  Fallocate64Fn fallocate64 = nullptr;
  OpendirFn opendir = nullptr;
  FdopendirFn fdopendir = nullptr;
  ReaddirFn readdir = nullptr;
  Readdir64Fn readdir64 = nullptr;
  ClosedirFn closedir = nullptr;
  TcsetattrFn tcsetattr = nullptr;
  PpollFn ppoll = nullptr;
  PselectFn pselect = nullptr;
};

struct Setup {
  bool ready = false;
  Op op = kNoOp;
  long nth = 0;
  int error = EIO;
  const char* path = nullptr;  // null: every call counts
  int log = -1;
  long counts[kOpCount] = {};
  bool tracked[4096] = {};  // descriptors opened from a matching path
  long shrink_to = -1;      // FAULT_SHRINK; -1: no file is cut
  int shrink_fd = -1;       // the descriptor of the file to cut before its first read
  char shrink_path[4096] = {};
  DIR* folders[16] = {};               // folder streams opened from a matching path
  bool interrupt_before_wait = false;  // FAULT_INTERRUPT_BEFORE_WAIT, until it is raised
  const char* run = nullptr;           // FAULT_RUN: the command run in place of the fault
  int signal_at_call = 0;              // FAULT_SIGNAL; 0: the chosen call fails instead
  long pause_at_call = 0;              // FAULT_PAUSE, in seconds; 0: no pause
};

Real real;
Setup setup;

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int ParseErrno(const char* text) {
  static constexpr struct {
    const char* name;
    int value;
  } kNames[] = {
      {"EIO", EIO},
      {"ENOSPC", ENOSPC},
      {"EACCES", EACCES},
      {"EPERM", EPERM},
      {"EROFS", EROFS},
      {"EDQUOT", EDQUOT},
      {"EFBIG", EFBIG},
      {"EMFILE", EMFILE},
      {"ENFILE", ENFILE},
      {"ENOENT", ENOENT},
      {"EISDIR", EISDIR},
      {"ETXTBSY", ETXTBSY},
      {"EINTR", EINTR},
      {"ENOMEM", ENOMEM},
      {"EBADF", EBADF},
      {"EEXIST", EEXIST},
      {"ENXIO", ENXIO},
      {"EAGAIN", EAGAIN},
      {"EWOULDBLOCK", EWOULDBLOCK},
      {"ENOLCK", ENOLCK},
      {"EOVERFLOW", EOVERFLOW},
      {"EOPNOTSUPP", EOPNOTSUPP},
  };
  for (const auto& entry : kNames) {
    if (std::strcmp(text, entry.name) == 0) return entry.value;
  }
  const long number = std::strtol(text, nullptr, 10);
  return number > 0 ? static_cast<int>(number) : EIO;
}

void Log(const char* line) {
  if (setup.log < 0) return;
  real.write(setup.log, line, std::strlen(line));
}

Op ParseOp(const char* text) {
  for (int i = 0; i < kOpCount; ++i) {
    if (std::strcmp(text, kOpNames[i]) == 0) return static_cast<Op>(i);
  }
  return kNoOp;
}

void Initialise() {
  if (setup.ready) return;
  real.open = Next<OpenFn>("open");
  real.open64 = Next<OpenFn>("open64");
  real.openat = Next<OpenAtFn>("openat");
  real.openat64 = Next<OpenAtFn>("openat64");
  real.read = Next<ReadFn>("read");
  real.write = Next<WriteFn>("write");
  real.close = Next<CloseFn>("close");
  real.fcntl = Next<FcntlFn>("fcntl");
  real.fcntl64 = Next<FcntlFn>("fcntl64");
  real.lseek = Next<LseekFn>("lseek");
  real.lseek64 = Next<Lseek64Fn>("lseek64");
  real.flock = Next<FlockFn>("flock");
  real.stat = Next<StatFn>("stat");
  real.stat64 = Next<Stat64Fn>("stat64");
  real.lstat = Next<StatFn>("lstat");
  real.lstat64 = Next<Stat64Fn>("lstat64");
  real.fstatat = Next<StatAtFn>("fstatat");
  real.fstatat64 = Next<StatAt64Fn>("fstatat64");
  real.fstat = Next<FstatFn>("fstat");
  real.fstat64 = Next<Fstat64Fn>("fstat64");
  real.ftruncate = Next<FtruncateFn>("ftruncate");
  real.ftruncate64 = Next<Ftruncate64Fn>("ftruncate64");
  real.fallocate = Next<FallocateFn>("fallocate");
  real.fallocate64 = Next<Fallocate64Fn>("fallocate64");
  real.opendir = Next<OpendirFn>("opendir");
  real.fdopendir = Next<FdopendirFn>("fdopendir");
  real.readdir = Next<ReaddirFn>("readdir");
  real.readdir64 = Next<Readdir64Fn>("readdir64");
  real.closedir = Next<ClosedirFn>("closedir");
  real.tcsetattr = Next<TcsetattrFn>("tcsetattr");
  real.ppoll = Next<PpollFn>("ppoll");
  real.pselect = Next<PselectFn>("pselect");
  setup.ready = true;
  setup.interrupt_before_wait = std::getenv("FAULT_INTERRUPT_BEFORE_WAIT") != nullptr;
  setup.run = std::getenv("FAULT_RUN");
  if (const char* op = std::getenv("FAULT_OP")) setup.op = ParseOp(op);
  if (const char* nth = std::getenv("FAULT_NTH")) setup.nth = std::strtol(nth, nullptr, 10);
  if (const char* error = std::getenv("FAULT_ERRNO")) setup.error = ParseErrno(error);
  if (const char* signal = std::getenv("FAULT_SIGNAL")) {
    setup.signal_at_call = static_cast<int>(std::strtol(signal, nullptr, 10));
  }
  if (const char* pause = std::getenv("FAULT_PAUSE")) {
    setup.pause_at_call = std::strtol(pause, nullptr, 10);
  }
  const char* path = std::getenv("FAULT_PATH");
  if (path != nullptr && *path != '\0') setup.path = path;
  if (const char* shrink = std::getenv("FAULT_SHRINK")) {
    setup.shrink_to = std::strtol(shrink, nullptr, 10);
  }
  if (const char* log = std::getenv("FAULT_LOG")) {
    setup.log = real.open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Moved out of the way, so that a standard descriptor closed at start is still free
    // for the program: the log must not change which descriptors the program is handed.
    const int high = setup.log >= 0 ? real.fcntl(setup.log, F_DUPFD_CLOEXEC, 900) : -1;
    if (high >= 0) {
      real.close(setup.log);
      setup.log = high;
    }
    Log("loaded\n");
  }
}

__attribute__((constructor)) void InitialiseAtLoad() { Initialise(); }

bool Tracked(int fd) {
  if (setup.path == nullptr) return fd != setup.log;
  return fd >= 0 && fd < static_cast<int>(sizeof setup.tracked) && setup.tracked[fd];
}

bool PathMatches(const char* path) {
  return setup.path == nullptr || (path != nullptr && std::strstr(path, setup.path) != nullptr);
}

// Runs command through the shell and waits for it, as another program acting on the files
// at that very moment; the shell gets no preloaded library.
void RunBeforeTheCall(const char* command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("LD_PRELOAD");
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  const bool ran = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  Log(ran ? "ran\n" : "run failed\n");
}

// The action at the chosen call in place of its failure: a command run, a signal raised,
// or a pause.
void ActAtTheChosenCall() {
  if (setup.run != nullptr) RunBeforeTheCall(setup.run);
  if (setup.signal_at_call != 0) {
    Log("signal\n");
    raise(setup.signal_at_call);
  }
  if (setup.pause_at_call > 0) {
    Log("paused\n");
    struct timespec left = {setup.pause_at_call, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
}

// Counts a call of kind op that is to be counted (bytes: what a read or write asks for,
// -1 for other calls; more: text for the log line after them); true, with errno set, when
// this one is to fail.
bool Counts(Op op, long bytes = -1, const char* more = "") {
  const long n = ++setup.counts[op];
  const bool chosen = op == setup.op && n == setup.nth;
  const bool acts =
      chosen && (setup.run != nullptr || setup.signal_at_call != 0 || setup.pause_at_call > 0);
  const bool fails = chosen && !acts;
  char line[320];
  int length = std::snprintf(line, sizeof line, "%s %ld", kOpNames[op], n);
  if (bytes >= 0) length += std::snprintf(line + length, sizeof line - length, " %ld", bytes);
  length += std::snprintf(line + length, sizeof line - length, "%s", more);
  if (fails) {
    length += std::snprintf(line + length, sizeof line - length, " fails errno %d", setup.error);
  }
  std::snprintf(line + length, sizeof line - length, "\n");
  Log(line);
  if (acts) ActAtTheChosenCall();
  if (fails) errno = setup.error;
  return fails;
}

// A call on a descriptor: counted when the descriptor is tracked; true when it fails.
bool FailsOnDescriptor(Op op, int fd) {
  Initialise();
  return Tracked(fd) && Counts(op);
}

// A call on a path: counted when the path matches; true when it fails.
bool FailsOnPath(Op op, const char* path) {
  Initialise();
  return PathMatches(path) && Counts(op);
}

bool TrackedFolder(DIR* folder) {
  if (setup.path == nullptr) return true;
  for (DIR* tracked : setup.folders) {
    if (tracked != nullptr && tracked == folder) return true;
  }
  return false;
}

// Cuts the file to be cut, once, before the first read of it.
void ShrinkBeforeRead(int fd) {
  if (setup.shrink_to < 0 || fd != setup.shrink_fd) return;
  const long length = setup.shrink_to;
  setup.shrink_fd = -1;
  setup.shrink_to = -1;
  Log(::truncate(setup.shrink_path, length) == 0 ? "shrunk\n" : "shrink failed\n");
}

// Decides an open: -1 with errno set when it is to fail; otherwise does it with do_open
// and remembers the descriptor when the path matched.
template <typename DoOpen>
int Open(const char* path, DoOpen do_open) {
  Initialise();
  const bool matches = PathMatches(path);
  if (matches && Counts(kOpen)) return -1;
  const int fd = do_open();
  if (matches && setup.path != nullptr && fd >= 0 && fd < static_cast<int>(sizeof setup.tracked)) {
    setup.tracked[fd] = true;
  }
  if (matches && fd >= 0 && setup.shrink_to >= 0 && setup.shrink_path[0] == '\0' &&
      path != nullptr && std::strlen(path) < sizeof setup.shrink_path) {
    std::strcpy(setup.shrink_path, path);
    setup.shrink_fd = fd;
  }
  return fd;
}

// The mode argument is there only when the flags create a file.
mode_t ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(arguments, unsigned int));
  }
  return 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return Open(path, [&] { return real.open(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return Open(path, [&] { return real.open64(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return Open(path, [&] { return real.openat(directory, path, flags, mode); });
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return Open(path, [&] { return real.openat64(directory, path, flags, mode); });
}

ssize_t read(int fd, void* buffer, size_t count) {
  Initialise();
  ShrinkBeforeRead(fd);
  if (Tracked(fd) && Counts(kRead, static_cast<long>(count))) return -1;
  return real.read(fd, buffer, count);
}

ssize_t write(int fd, const void* data, size_t count) {
  Initialise();
  if (Tracked(fd) && Counts(kWrite, static_cast<long>(count))) return -1;
  return real.write(fd, data, count);
}

int close(int fd) {
  Initialise();
  const bool tracked = Tracked(fd);
  const bool fails = tracked && Counts(kClose);
  const int error = errno;
  if (tracked && setup.path != nullptr) setup.tracked[fd] = false;
  if (fd == setup.shrink_fd) setup.shrink_fd = -1;
  const int result = real.close(fd);
  if (fails) {
    errno = error;
    return -1;
  }
  return result;
}

// fcntl's third argument is an int or a pointer; passed on as a pointer-sized value, it
// reaches the C library as either.
int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (FailsOnDescriptor(kFcntl, fd)) return -1;
  return real.fcntl(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (FailsOnDescriptor(kFcntl, fd)) return -1;
  return real.fcntl64(fd, command, argument);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (FailsOnDescriptor(kLseek, fd)) return -1;
  return real.lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  if (FailsOnDescriptor(kLseek, fd)) return -1;
  return real.lseek64(fd, offset, whence);
}

// The C library names both a function and a struct flock; only the function is meant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int flock(int fd, int operation) {
  if (FailsOnDescriptor(kFlock, fd)) return -1;
  return real.flock(fd, operation);
}
#pragma GCC diagnostic pop

int stat(const char* path, struct stat* status) {
  if (FailsOnPath(kStat, path)) return -1;
  return real.stat(path, status);
}

int stat64(const char* path, struct stat64* status) {
  if (FailsOnPath(kStat, path)) return -1;
  return real.stat64(path, status);
}

int lstat(const char* path, struct stat* status) {
  if (FailsOnPath(kLstat, path)) return -1;
  return real.lstat(path, status);
}

int lstat64(const char* path, struct stat64* status) {
  if (FailsOnPath(kLstat, path)) return -1;
  return real.lstat64(path, status);
}

int fstatat(int directory, const char* path, struct stat* status, int flags) {
  if (FailsOnPath((flags & AT_SYMLINK_NOFOLLOW) != 0 ? kLstat : kStat, path)) return -1;
  return real.fstatat(directory, path, status, flags);
}

int fstatat64(int directory, const char* path, struct stat64* status, int flags) {
  if (FailsOnPath((flags & AT_SYMLINK_NOFOLLOW) != 0 ? kLstat : kStat, path)) return -1;
  return real.fstatat64(directory, path, status, flags);
}

int fstat(int fd, struct stat* status) {
  if (FailsOnDescriptor(kFstat, fd)) return -1;
  return real.fstat(fd, status);
}

int fstat64(int fd, struct stat64* status) {
  if (FailsOnDescriptor(kFstat, fd)) return -1;
  return real.fstat64(fd, status);
}

int ftruncate(int fd, off_t length) {
  if (FailsOnDescriptor(kFtruncate, fd)) return -1;
  return real.ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (FailsOnDescriptor(kFtruncate, fd)) return -1;
  return real.ftruncate64(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (FailsOnDescriptor(kFallocate, fd)) return -1;
  return real.fallocate(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  if (FailsOnDescriptor(kFallocate, fd)) return -1;
  return real.fallocate64(fd, mode, offset, length);
}

DIR* opendir(const char* path) {
  if (FailsOnPath(kOpendir, path)) return nullptr;
  DIR* folder = real.opendir(path);
  if (folder != nullptr && setup.path != nullptr && PathMatches(path)) {
    for (DIR*& slot : setup.folders) {
      if (slot == nullptr) {
        slot = folder;
        break;
      }
    }
  }
  return folder;
}

// A listing of a folder opened first: the program opens folders itself (openat relative to
// the folder it works in), so the stream is counted as an opendir of that descriptor.
DIR* fdopendir(int fd) {
  if (FailsOnDescriptor(kOpendir, fd)) return nullptr;
  DIR* folder = real.fdopendir(fd);
  if (folder != nullptr && setup.path != nullptr && Tracked(fd)) {
    for (DIR*& slot : setup.folders) {
      if (slot == nullptr) {
        slot = folder;
        break;
      }
    }
  }
  return folder;
}

// A failing readdir ends the listing as a read error of the folder does: null, errno set.
struct dirent* readdir(DIR* folder) {
  Initialise();
  if (TrackedFolder(folder) && Counts(kReaddir)) return nullptr;
  return real.readdir(folder);
}

struct dirent64* readdir64(DIR* folder) {
  Initialise();
  if (TrackedFolder(folder) && Counts(kReaddir)) return nullptr;
  return real.readdir64(folder);
}

int closedir(DIR* folder) {
  Initialise();
  for (DIR*& slot : setup.folders) {
    if (slot == folder) slot = nullptr;
  }
  return real.closedir(folder);
}

// The signals blocked at the call are logged: a signal handled while the terminal's
// settings change would find them half made.
int tcsetattr(int fd, int when, const struct termios* settings) {
  Initialise();
  if (!Tracked(fd)) return real.tcsetattr(fd, when, settings);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  char text[256] = " blocked";
  int length = static_cast<int>(std::strlen(text));
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&blocked, signal_number) == 1) {
      length += std::snprintf(text + length, sizeof text - length, " %d", signal_number);
    }
  }
  if (Counts(kTcsetattr, -1, text)) return -1;
  return real.tcsetattr(fd, when, settings);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
          const sigset_t* during) {
  Initialise();
  if (setup.interrupt_before_wait) {
    setup.interrupt_before_wait = false;
    Log("interrupt before ppoll\n");
    raise(SIGINT);
  }
  return real.ppoll(fds, count, timeout, during);
}

// The checked form a fortified build calls.
int __ppoll_chk(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                const sigset_t* during, size_t) {
  return ppoll(fds, count, timeout, during);
}

int pselect(int count, fd_set* readable, fd_set* writable, fd_set* failed,
            const struct timespec* timeout, const sigset_t* during) {
  Initialise();
  if (setup.interrupt_before_wait) {
    setup.interrupt_before_wait = false;
    Log("interrupt before pselect\n");
    raise(SIGINT);
  }
  return real.pselect(count, readable, writable, failed, timeout, during);
}

}  // extern "C"
