// The few calls where the POSIX host takes Linux's own, faster or telling more than POSIX
// does: setting disk space aside, the waits for standard input, a folder that may only be
// searched, and the letter-case rule of a folder. Used only by the POSIX host.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace morlack::host {

// --- Disk space set aside past a file's end (Host::ReserveSpace).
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

// --- Waits for standard input, each giving what poll gives: > 0 ready, 0 time up, -1 with
// errno (EINTR when a signal came).
// AwaitInput(fd): until fd has something to read, or its other end is gone.
// AwaitInputUnblocking(fd, during): the same, with the signal mask during in force while it
//   waits, set in the same step as the wait begins, so that a signal unblocked only there
//   cannot slip in before it.
// InputWithin(fd, milliseconds): whether fd has bytes to read within the time given: 1, or
//   0 when it has none (its other end gone included).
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

// --- The current folder, open for search alone (Host::OpenRunFolder, for a folder that may
// be searched but not read): the descriptor, or -1 with errno.
inline int OpenFolderToSearch() { return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// --- Whether the file system of the folder open at fd matches names ignoring letter case
// (Host::FileSystemIgnoresCase). Asked where the system can tell (macOS's default file
// system ignores case); elsewhere, and when the answer is unknown, false: each component is
// then found by listing its folder, which is right on either kind of file system.
inline bool FolderIgnoresCase([[maybe_unused]] int fd) {
#ifdef _PC_CASE_SENSITIVE
  return ::fpathconf(fd, _PC_CASE_SENSITIVE) == 0;
#else
  return false;
#endif
}

}  // namespace morlack::host
