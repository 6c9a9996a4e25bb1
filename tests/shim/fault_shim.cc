// A fault-injecting library for LD_PRELOAD: it stands in front of the C library's open,
// openat, read, write and close, counts the calls, and fails a chosen one with a chosen
// errno, so that a test can make the real built program meet an I/O error it cannot make
// otherwise. It is set up by the environment:
//   FAULT_OP     open, read, write or close: the kind of call to fail
//   FAULT_NTH    which call of that kind fails (1 is the first); 0 only counts
//   FAULT_ERRNO  the errno to fail it with, a name (EIO, ENOSPC, ...) or a number
//   FAULT_PATH   when set, only opens of paths holding this text are counted, and only
//                reads, writes and closes of descriptors such opens returned
//   FAULT_LOG    a file that gets "loaded", then one line per counted call: its kind, its
//                number, the byte count asked for by a read or write ("write 3 4096"), and
//                "fails errno N" on the call that fails
// A failing close really closes the descriptor first, as a close that reports EIO does.
// The program under test is single-threaded, so the counters need no locking.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Op { kOpen, kRead, kWrite, kClose, kOpCount, kNoOp = kOpCount };
constexpr const char* kOpNames[kOpCount] = {"open", "read", "write", "close"};

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);

struct Real {
  OpenFn open = nullptr;
  OpenFn open64 = nullptr;
  OpenAtFn openat = nullptr;
  OpenAtFn openat64 = nullptr;
  ReadFn read = nullptr;
  WriteFn write = nullptr;
  CloseFn close = nullptr;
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
      {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM},
      {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EMFILE", EMFILE},
      {"ENFILE", ENFILE}, {"ENOENT", ENOENT}, {"EISDIR", EISDIR}, {"ETXTBSY", ETXTBSY},
      {"EINTR", EINTR},   {"ENOMEM", ENOMEM}, {"EBADF", EBADF},   {"EEXIST", EEXIST},
      {"ENXIO", ENXIO},   {"EAGAIN", EAGAIN},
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

void Initialise() {
  if (setup.ready) return;
  real.open = Next<OpenFn>("open");
  real.open64 = Next<OpenFn>("open64");
  real.openat = Next<OpenAtFn>("openat");
  real.openat64 = Next<OpenAtFn>("openat64");
  real.read = Next<ReadFn>("read");
  real.write = Next<WriteFn>("write");
  real.close = Next<CloseFn>("close");
  setup.ready = true;
  if (const char* op = std::getenv("FAULT_OP")) {
    for (int i = 0; i < kOpCount; ++i) {
      if (std::strcmp(op, kOpNames[i]) == 0) setup.op = static_cast<Op>(i);
    }
  }
  if (const char* nth = std::getenv("FAULT_NTH")) setup.nth = std::strtol(nth, nullptr, 10);
  if (const char* error = std::getenv("FAULT_ERRNO")) setup.error = ParseErrno(error);
  const char* path = std::getenv("FAULT_PATH");
  if (path != nullptr && *path != '\0') setup.path = path;
  if (const char* log = std::getenv("FAULT_LOG")) {
    setup.log = real.open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    Log("loaded\n");
  }
}

__attribute__((constructor)) void InitialiseAtLoad() { Initialise(); }

bool Tracked(int fd) {
  if (setup.path == nullptr) return fd != setup.log;
  return fd >= 0 && fd < static_cast<int>(sizeof setup.tracked) && setup.tracked[fd];
}

// Counts a call of kind op that is to be counted (bytes: what a read or write asks for,
// -1 for other calls); true when this one is to fail.
bool Counts(Op op, long bytes = -1) {
  const long n = ++setup.counts[op];
  const bool fails = op == setup.op && n == setup.nth;
  char line[96];
  int length = std::snprintf(line, sizeof line, "%s %ld", kOpNames[op], n);
  if (bytes >= 0) length += std::snprintf(line + length, sizeof line - length, " %ld", bytes);
  if (fails) {
    length += std::snprintf(line + length, sizeof line - length, " fails errno %d", setup.error);
  }
  std::snprintf(line + length, sizeof line - length, "\n");
  Log(line);
  return fails;
}

// Decides an open: -1 with errno set when it is to fail; otherwise does it with do_open
// and remembers the descriptor when the path matched.
template <typename DoOpen>
int Open(const char* path, DoOpen do_open) {
  Initialise();
  const bool matches = setup.path == nullptr || (path != nullptr && std::strstr(path, setup.path));
  if (matches && Counts(kOpen)) {
    errno = setup.error;
    return -1;
  }
  const int fd = do_open();
  if (matches && setup.path != nullptr && fd >= 0 && fd < static_cast<int>(sizeof setup.tracked)) {
    setup.tracked[fd] = true;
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
  if (Tracked(fd) && Counts(kRead, static_cast<long>(count))) {
    errno = setup.error;
    return -1;
  }
  return real.read(fd, buffer, count);
}

ssize_t write(int fd, const void* data, size_t count) {
  Initialise();
  if (Tracked(fd) && Counts(kWrite, static_cast<long>(count))) {
    errno = setup.error;
    return -1;
  }
  return real.write(fd, data, count);
}

int close(int fd) {
  Initialise();
  const bool tracked = Tracked(fd);
  const bool fails = tracked && Counts(kClose);
  if (tracked && setup.path != nullptr) setup.tracked[fd] = false;
  const int result = real.close(fd);
  if (fails) {
    errno = setup.error;
    return -1;
  }
  return result;
}

}  // extern "C"
