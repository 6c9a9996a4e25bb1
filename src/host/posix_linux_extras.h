// The few calls where the POSIX host takes Linux's own, faster or telling more than POSIX
// does, each beside the form that keeps to POSIX.1-2008, which a build with
// MORLACK_PORTABLE_POSIX takes instead (the form other systems need): setting disk space
// aside, the waits for standard input, a folder that may only be searched, and the
// letter-case rule of a folder.
// Used only by the POSIX host.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#if MORLACK_PORTABLE_POSIX
#include <sys/select.h>
#else
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace morlack::host {

// --- Disk space set aside past a file's end (Host::ReserveSpace).
#if MORLACK_PORTABLE_POSIX
// POSIX sets space aside only by growing the file over it (posix_fallocate), which would
// change its length: none is set aside.
inline bool SpaceAsidePays(int) { return false; }
inline int SetSpaceAside(int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}
#else
// Not on a file system that keeps its files in memory, where setting space aside only adds
// work: the pages are found as the bytes come either way.
inline bool SpaceAsidePays(int fd) {
  struct statfs system;
  return !(::fstatfs(fd, &system) == 0 &&
           (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC));
}
// 0, or -1 with errno; the file's length stays as it is.
inline int SetSpaceAside(int fd, off_t offset, off_t length) {
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
}
#endif

// --- Waits for standard input, each giving what poll gives: > 0 ready, 0 time up, -1 with
// errno (EINTR when a signal came).
// AwaitInput(fd): until fd has something to read, or its other end is gone.
// AwaitInputUnblocking(fd, during): the same, with the signal mask during in force while it
//   waits, set in the same step as the wait begins, so that a signal unblocked only there
//   cannot slip in before it.
// InputWithin(fd, milliseconds): whether fd has bytes to read within the time given: 1, or
//   0 when it has none (its other end gone included).
#if MORLACK_PORTABLE_POSIX
// pselect, which serves every kind of file on every system (macOS's poll serves no
// device, terminals among them); readable means a read does not block: bytes, or the end.
// A null timeout waits for ever, a null during keeps the signal mask as it is. fd is below
// FD_SETSIZE: it is standard input.
inline int SelectReadable(int fd, const struct timespec* timeout, const sigset_t* during) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  return ::pselect(fd + 1, &readable, nullptr, nullptr, timeout, during);
}
inline int AwaitInput(int fd) { return SelectReadable(fd, nullptr, nullptr); }
inline int AwaitInputUnblocking(int fd, const sigset_t* during) {
  return SelectReadable(fd, nullptr, during);
}
// Where poll serves (not a device) it tells bytes from the end, which select cannot; on a
// device, readable counts as bytes.
inline int InputWithin(int fd, int milliseconds) {
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode)) {
    const struct timespec timeout = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    return SelectReadable(fd, &timeout, nullptr);
  }
  struct pollfd input[] = {{fd, POLLIN, 0}};
  const int ready = ::poll(input, 1, milliseconds);
  return ready > 0 ? (input[0].revents & POLLIN) != 0 : ready;
}
#else
inline int AwaitInput(int fd) {
  struct pollfd input[] = {{fd, POLLIN, 0}};
  return ::poll(input, 1, -1);
}
inline int AwaitInputUnblocking(int fd, const sigset_t* during) {
  struct pollfd input[] = {{fd, POLLIN, 0}};
  return ::ppoll(input, 1, nullptr, during);
}
inline int InputWithin(int fd, int milliseconds) {
  struct pollfd input[] = {{fd, POLLIN, 0}};
  const int ready = ::poll(input, 1, milliseconds);
  return ready > 0 ? (input[0].revents & POLLIN) != 0 : ready;
}
#endif

// --- The current folder, open for search alone (Host::OpenRunFolder, for a folder that may
// be searched but not read): the descriptor, or -1 with errno.
#if MORLACK_PORTABLE_POSIX && defined(O_SEARCH)
inline int OpenFolderToSearch() { return ::open(".", O_SEARCH | O_DIRECTORY | O_CLOEXEC); }
#elif MORLACK_PORTABLE_POSIX
// A system without O_SEARCH cannot open such a folder: the current directory itself serves
// (AT_FDCWD), which the system holds by the folder, as a descriptor would, not by its name.
inline int OpenFolderToSearch() { return AT_FDCWD; }
#else
inline int OpenFolderToSearch() { return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }
#endif

// --- Whether the file system of the folder open at fd (AT_FDCWD: the current directory)
// matches names ignoring letter case (Host::FileSystemIgnoresCase). Asked where the system
// can tell (macOS's default file system ignores case); elsewhere, and when the answer is
// unknown, false: each component is then found by listing its folder, which is right on
// either kind of file system.
inline bool FolderIgnoresCase([[maybe_unused]] int fd) {
#ifdef _PC_CASE_SENSITIVE
  const long sensitive =
      fd == AT_FDCWD ? ::pathconf(".", _PC_CASE_SENSITIVE) : ::fpathconf(fd, _PC_CASE_SENSITIVE);
  return sensitive == 0;
#else
  return false;
#endif
}

}  // namespace morlack::host
