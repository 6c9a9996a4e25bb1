// Tests of the real host on this machine's files, descriptors, pseudo-terminals and
// signals. Anything that changes the state of the process runs in a forked child, which
// reports what went wrong through a pipe and ends with _exit.
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/emulator_report.h"
#include "helpers/name_list.h"
#include "helpers/temp_dir.h"
#include "host/error_codes.h"
#include "host/host.h"

namespace morlack::testing {
namespace {

// The signals blocked now, one character a signal ('1' blocked), for comparing masks.
std::string BlockedSignalsText() {
  // With a null new set, sigprocmask changes nothing and just fills in the current mask, so
  // calling this does not disturb what it measures.
  sigset_t now;
  ::sigprocmask(SIG_BLOCK, nullptr, &now);
  std::string text;
  // Signal numbers start at 1, so signal n is at index n - 1 of the text. Numbers that sigismember
  // refuses give -1 and are written as '0', the same in both texts of a comparison.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    text.push_back(sigismember(&now, signal_number) == 1 ? '1' : '0');
  }
  return text;
}

using host::Access;
using host::FileInfo;
using host::FileKind;
using host::Host;
using host::OpenOptions;
using host::Outcome;
using host::RealHost;

// --- Forked children -------------------------------------------------------------------

struct ChildEnd {
  // Tells which of the next two fields counts: status after an exit, signal after a killing. The
  // other one keeps its default, -1 or 0.
  bool exited = false;
  int status = -1;
  // A body that hangs shows here as SIGALRM, from the alarm that RunInChild sets.
  int signal = 0;
  std::string report;  // what the child found wrong; empty when all was well
};

// The text for a failed assertion: a body that returned "no status" reads "exited 1: no status",
// and on Linux one stopped by the alarm reads "killed by signal 14".
std::string Describe(const ChildEnd& end) {
  std::string text = end.exited ? "exited " + std::to_string(end.status)
                                : "killed by signal " + std::to_string(end.signal);
  return text + (end.report.empty() ? "" : ": " + end.report);
}

// A coverage build's counters are written out at exit, which a child ending with _exit
// never reaches; it writes them itself. Null in other builds.
extern "C" void __gcov_dump() __attribute__((weak));

// Runs body in a forked child (killed by SIGALRM after 10 s, so a hang shows as a
// failure). body returns "" when all is well, or what went wrong. While the child runs,
// the parent runs parent(pid), if given.
ChildEnd RunInChild(const std::function<std::string()>& body,
                    const std::function<void(pid_t)>& parent = nullptr) {
  int report[2];
  if (::pipe(report) != 0) return {false, -1, 0, "pipe failed"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::alarm(10);
    std::string problem = body();
    if (!problem.empty()) {
      ssize_t ignored = ::write(report[1], problem.data(), problem.size());
      (void)ignored;
    }
    if (__gcov_dump != nullptr) __gcov_dump();
    ::_exit(problem.empty() ? 0 : 1);
  }
  ::close(report[1]);
  // A child that gives up early closes its pipe ends; the parent's next write to one must
  // fail, not kill the whole test program.
  void (*old_pipe_action)(int) = ::signal(SIGPIPE, SIG_IGN);
  if (parent) parent(pid);
  ChildEnd end;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) end.report.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::signal(SIGPIPE, old_pipe_action);
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// Passed when the child exited 0 with nothing to report.
::testing::AssertionResult ChildPassed(const ChildEnd& end) {
  // Returns an AssertionResult rather than a bool, so EXPECT_TRUE prints the child's own words
  // when it fails.
  if (end.exited && end.status == 0 && end.report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(end);
}

// One-byte steps between parent and child.
void Send(int fd, char step) {
  // A failed write is not reported here. It shows on the other side, where Await returns false for
  // want of the step.
  ssize_t ignored = ::write(fd, &step, 1);
  (void)ignored;
}

// False on a timeout, on a closed pipe (poll reports it ready and read gives 0) and on a step
// other than the expected one, which is used up all the same. Because the result covers the step
// letter, a child can report failure at once by sending a different letter.
bool Await(int fd, char step, int milliseconds = 5000) {
  struct pollfd ready = {fd, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return false;
  char got = 0;
  return ::read(fd, &got, 1) == 1 && got == step;
}

// Reads from fd until `want` bytes have come or nothing more comes within the time.
std::string ReadSome(int fd, std::size_t want, int milliseconds = 5000) {
  std::string bytes;
  while (bytes.size() < want) {
    // The time limit starts afresh for each piece, so the whole call may take longer than
    // milliseconds when the bytes trickle in.
    struct pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) break;
    char buffer[256];
    // The count is cut to what is still wanted, so bytes beyond `want` stay in the descriptor for
    // a later read.
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, want - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

// Callers also use this when a call succeeded but gave the wrong count or byte. The error is then
// 0, and the text ends in the system's wording for success, which tells that case from a failed
// call.
std::string ErrorText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// --- Files -----------------------------------------------------------------------------

class PosixHostFiles : public ::testing::Test {
 protected:
  Outcome OpenFile(const std::string& name, Access access, bool create_new = false,
                   FileInfo* status = nullptr) {
    OpenOptions options;
    options.access = access;
    options.create_new = create_new;
    FileInfo info;
    return host_.Open(dir_ / name, options, status != nullptr ? status : &info);
  }

  Host& host_ = RealHost();
  // googletest builds a new fixture object for each test, so each one starts with an empty folder
  // and may reuse names such as TARGET.TXT.
  TempDir dir_;
};

// A read goes on until the count asked for has come, when the file gives it in pieces (a
// pipe here, as a network file system may), and takes no byte beyond the count.
TEST_F(PosixHostFiles, ReadGoesOnUntilTheCountHasCome) {
  const std::string fifo = dir_ / "pieces";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader of our own lets the writer open its end; the writer starts once the host has
  // opened the file too.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  // go carries the parent's permission to write, opened_end the writer's news that it has the FIFO
  // open. Together they fix the order: writer opens, host opens, then the pieces flow.
  int go[2];
  int opened_end[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(opened_end), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::alarm(10);
    // Opening a FIFO for writing blocks until there is a reader; the keeper, opened without
    // blocking, is that reader.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(1);
    Send(opened_end[1], 'o');
    if (!Await(go[0], 'g')) ::_exit(1);
    // The pauses between the pieces give the host time to take one before the next arrives.
    // Without them a single read could find all eight bytes together and the test would prove
    // nothing.
    for (const char* piece : {"ab", "cdef", "gh"}) {
      if (::write(fd, piece, std::strlen(piece)) < 0) ::_exit(1);
      ::usleep(50 * 1000);
    }
    ::_exit(0);
  }
  // A blocking open of a FIFO for reading waits for a writer, so the host opens the file after
  // this step.
  ASSERT_TRUE(Await(opened_end[0], 'o')) << "the writer did not open its end";
  const Outcome opened = OpenFile("pieces", Access::kRead);
  ::close(keeper);
  // Sent before the assertion on the open, so that the writer is not left waiting for its step if
  // that assertion ends the test.
  Send(go[1], 'g');
  ASSERT_TRUE(opened.ok()) << std::strerror(opened.error);
  const int handle = static_cast<int>(opened.value);
  // Asking for 3 takes "ab" and then one byte of "cdef". The dots show whether more was stored
  // than asked for: the fourth character must still be one.
  char first[5] = "....";
  const Outcome got = host_.Read(handle, first, 3);
  EXPECT_TRUE(got.ok() && got.value == 3) << got.value;
  EXPECT_EQ(std::string(first, 4), "abc.");
  char rest[8] = {};
  // The request for 8 collects "def" and "gh", 5 bytes, and then meets the end, because the
  // writer's exit closes the last write end. A short count at the end is a success, not an error.
  const Outcome after = host_.Read(handle, rest, sizeof rest);
  EXPECT_TRUE(after.ok() && after.value == 5) << after.value << " up to the end";
  EXPECT_EQ(std::string(rest, 5), "defgh");
  host_.Close(handle);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  for (const int fd : {go[0], go[1], opened_end[0], opened_end[1]}) ::close(fd);
}

// Open hands back the status of the file it opened. Every open is made non-blocking, so
// that a FIFO nobody writes cannot hold it; a file of any other kind than a regular one is
// made blocking again at once, for its reads and writes to wait as the host's do.
TEST_F(PosixHostFiles, OpenGivesTheOpenedFilesStatus) {
  dir_.Write("PLAIN.TXT", "12345");
  ASSERT_EQ(::mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir_ / "NULL").c_str()), 0);
  struct Case {
    const char* name;
    Access access;
    bool create_new;
    FileKind kind;
    std::uint64_t size;
  };
  const Case kCases[] = {
      {"PLAIN.TXT", Access::kRead, false, FileKind::kRegular, 5},
      {"MADE.TXT", Access::kWrite, true, FileKind::kRegular, 0},
      {"FIFO", Access::kRead, false, FileKind::kOther, 0},
      {"NULL", Access::kWrite, false, FileKind::kCharacterDevice, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileInfo opened;
    const Outcome outcome = OpenFile(c.name, c.access, c.create_new, &opened);
    ASSERT_TRUE(outcome.ok()) << std::strerror(outcome.error);
    const int handle = static_cast<int>(outcome.value);
    FileInfo by_path;
    ASSERT_TRUE(host_.StatPath(dir_ / c.name, &by_path).ok());
    EXPECT_EQ(opened.kind, c.kind);
    EXPECT_EQ(opened.size, c.size);
    EXPECT_TRUE(opened.identity() == by_path.identity());
    EXPECT_EQ(opened.modified_ns, by_path.modified_ns);
    if (c.kind != FileKind::kRegular) {
      EXPECT_EQ(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
    }
    host_.Close(handle);
  }
}

// A read or a write on a handle left non-blocking that would have to wait clears the flag
// and waits, as every transfer of the host does: pipes made non-blocking stand here for a
// regular file whose file system would make a transfer wait.
TEST_F(PosixHostFiles, ATransferThatWouldWaitOnANonBlockingHandleWaits) {
  // Runs the transfer while a thread waits for the handle to be made blocking and then
  // lets the transfer go on; gives up after some seconds, so a transfer that does not
  // wait fails the test instead of hanging it.
  const auto transfer_while = [](int handle, const std::function<Outcome()>& transfer,
                                 const std::function<void()>& let_go) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
      for (int i = 0; i < 5000 && !done; ++i) {
        if ((::fcntl(handle, F_GETFL) & O_NONBLOCK) == 0) {
          let_go();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const Outcome outcome = transfer();
    done = true;
    helper.join();
    return outcome;
  };

  int for_read[2];
  ASSERT_EQ(::pipe2(for_read, O_NONBLOCK), 0);
  char bytes[4] = "...";
  const Outcome read = transfer_while(
      for_read[0], [&] { return host_.Read(for_read[0], bytes, 3); },
      [&] { EXPECT_EQ(::write(for_read[1], "abc", 3), 3); });
  EXPECT_TRUE(read.ok() && read.value == 3) << std::strerror(read.error);
  EXPECT_EQ(std::string(bytes, 3), "abc");

  int for_write[2];
  ASSERT_EQ(::pipe2(for_write, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (::write(for_write[1], block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN) << "the pipe did not fill";
  const Outcome wrote = transfer_while(
      for_write[1], [&] { return host_.Write(for_write[1], "z", 1); },
      [&] {
        char sink[4096];
        while (::read(for_write[0], sink, sizeof sink) > 0) {
        }
      });
  EXPECT_TRUE(wrote.ok()) << std::strerror(wrote.error);
  for (const int fd : {for_read[0], for_read[1], for_write[0], for_write[1]}) ::close(fd);
}

TEST_F(PosixHostFiles, CreateNewMakesTheFileOnceOnly) {
  Outcome created = OpenFile("NEW.TXT", Access::kWrite, true);
  ASSERT_TRUE(created.ok()) << std::strerror(created.error);
  EXPECT_TRUE(host_.Close(static_cast<int>(created.value)).ok());
  EXPECT_TRUE(dir_.Exists("NEW.TXT"));

  // The file still exists although its handle was closed, so the refusal must come from the name
  // and not from an open handle.
  Outcome again = OpenFile("NEW.TXT", Access::kWrite, true);
  EXPECT_EQ(again.error, EEXIST);
}

TEST_F(PosixHostFiles, CreateNewNeverGoesThroughALink) {
  dir_.Write("TARGET.TXT", "kept");
  ASSERT_EQ(::symlink((dir_ / "TARGET.TXT").c_str(), (dir_ / "LINK.TXT").c_str()), 0);
  // A dangling link is the harder case. An open that followed it would find no file and create
  // NOWHERE.TXT outside the name it was given; the last check below looks for just that.
  ASSERT_EQ(::symlink((dir_ / "NOWHERE.TXT").c_str(), (dir_ / "DANGLING.TXT").c_str()), 0);
  EXPECT_EQ(OpenFile("LINK.TXT", Access::kWrite, true).error, EEXIST);
  EXPECT_EQ(OpenFile("DANGLING.TXT", Access::kWrite, true).error, EEXIST);
  EXPECT_EQ(dir_.Read("TARGET.TXT"), "kept");
  EXPECT_FALSE(dir_.Exists("NOWHERE.TXT"));
}

TEST_F(PosixHostFiles, StatEntryAndDeleteTakeALinkItself) {
  dir_.Write("TARGET.TXT", "kept");
  // The target loses its write bits so that the two kinds of status differ in this field too: the
  // link's entry must report a write bit, the target none.
  ASSERT_EQ(::chmod((dir_ / "TARGET.TXT").c_str(), 0444), 0);
  ASSERT_EQ(::symlink((dir_ / "TARGET.TXT").c_str(), (dir_ / "LINK.TXT").c_str()), 0);
  FileInfo entry;
  FileInfo target;
  // StatEntry describes the name itself, StatPath what the name leads to. The different inodes
  // show that the two results describe different files.
  ASSERT_TRUE(host_.StatEntry(dir_ / "LINK.TXT", &entry).ok());
  ASSERT_TRUE(host_.StatPath(dir_ / "LINK.TXT", &target).ok());
  EXPECT_EQ(entry.kind, FileKind::kLink);
  EXPECT_TRUE(entry.has_write_bit) << "a link is never read-only itself";
  EXPECT_NE(entry.inode, target.inode);
  EXPECT_EQ(target.kind, FileKind::kRegular);
  ASSERT_TRUE(host_.StatEntry(dir_ / "TARGET.TXT", &entry).ok());
  EXPECT_EQ(entry.kind, FileKind::kRegular);
  EXPECT_FALSE(entry.has_write_bit);
  EXPECT_EQ(host_.StatEntry(dir_ / "NONE.TXT", &entry).error, ENOENT);

  // The target must survive the deletion of the link, and StatEntry must then miss the link's own
  // name.
  ASSERT_TRUE(host_.Delete(dir_ / "LINK.TXT").ok());
  EXPECT_EQ(dir_.Read("TARGET.TXT"), "kept");
  EXPECT_EQ(host_.StatEntry(dir_ / "LINK.TXT", &entry).error, ENOENT);
}

// The lock meets another process, never blocks, and goes with the process that held it.
TEST_F(PosixHostFiles, FolderLockHoldsAgainstOtherProcessesUntilItsHolderEnds) {
  const std::string folder = dir_.path();
  int steps[2];
  ASSERT_EQ(::pipe(steps), 0);
  // Three processes take part. This child takes the lock and sleeps; the parent meanwhile starts a
  // second child that must be refused; then the parent kills the first with SIGKILL, which leaves
  // it no chance to unlock by itself.
  const ChildEnd holder = RunInChild(
      [&] {
        ::close(steps[0]);
        const Outcome locked = RealHost().LockFolder(folder);
        // 'F' makes the parent's Await fail at once with its message instead of after the full
        // five seconds.
        Send(steps[1], locked.ok() ? 'L' : 'F');
        ::pause();  // killed by the parent
        return std::string();
      },
      [&](pid_t pid) {
        ::close(steps[1]);
        EXPECT_TRUE(Await(steps[0], 'L')) << "the first lock was not taken";
        // This child is forked from the parent, not from the holder, so it does not inherit the
        // holder's descriptor and asks for the lock as a stranger.
        const ChildEnd refused = RunInChild([&] {
          const Outcome again = RealHost().LockFolder(folder);
          return again.error == EWOULDBLOCK ? std::string() : ErrorText("second lock", again.error);
        });
        EXPECT_TRUE(ChildPassed(refused));
        ::kill(pid, SIGKILL);
      });
  ::close(steps[0]);
  // The killing is the expected end here, so the signal is compared instead of calling
  // ChildPassed. RunInChild has already waited for the holder, so its descriptors are closed
  // before the next child tries the lock.
  EXPECT_EQ(holder.signal, SIGKILL);
  const ChildEnd after = RunInChild([&] {
    const Outcome locked = RealHost().LockFolder(folder);
    return locked.ok() ? std::string()
                       : ErrorText("lock after the holder was killed", locked.error);
  });
  EXPECT_TRUE(ChildPassed(after));
  EXPECT_EQ(RealHost().LockFolder(dir_ / "NONE").error, ENOENT);
}

TEST_F(PosixHostFiles, StandardOutputIsDescribedAsAFile) {
  dir_.Write("CONSOLE.LOG", "");
  const std::string console = dir_ / "CONSOLE.LOG";
  const ChildEnd end = RunInChild([&] {
    // dup2 replaces the standard output of the whole process, which is why this runs in a child:
    // the test program's own output stays where it was.
    const int fd = ::open(console.c_str(), O_WRONLY);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return std::string("no console file");
    FileInfo out;
    FileInfo file;
    if (!RealHost().StatStandardOutput(&out).ok()) return std::string("no status");
    if (!RealHost().StatPath(console, &file).ok()) return std::string("no file status");
    // An inode number is unique within one file system, so the device must match as well before
    // the two can be called the same file.
    return out.kind == FileKind::kRegular && out.inode == file.inode && out.device == file.device
               ? std::string()
               : std::string("standard output is not the file");
  });
  EXPECT_TRUE(ChildPassed(end));
}

TEST_F(PosixHostFiles, OpeningForWriteKeepsTheContents) {
  dir_.Write("OLD.TXT", "kept bytes");
  // An open for writing without create_new must find the file and leave its length alone; emptying
  // it is the separate Truncate call.
  Outcome opened = OpenFile("OLD.TXT", Access::kWrite);
  ASSERT_TRUE(opened.ok()) << std::strerror(opened.error);
  host_.Close(static_cast<int>(opened.value));
  EXPECT_EQ(dir_.Read("OLD.TXT"), "kept bytes");
}

// The folder cache tells changes apart by these times, and compares them with the clock.
TEST_F(PosixHostFiles, FileTimesAreTheModificationAndStatusChangeTimesOnTheClocksScale) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'007, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
  FileInfo info;
  ASSERT_TRUE(host_.StatPath(dir_.path(), &info).ok());
  EXPECT_EQ(info.modified_ns, 1'000'000'007LL * 1'000'000'000LL + 123'456'789);
  // Setting the time changed the status just now.
  const std::int64_t clock = host_.ClockNanoseconds();
  EXPECT_LE(info.changed_ns, clock);
  EXPECT_GT(info.changed_ns, clock - 60'000'000'000LL);
  dir_.Write("NEW.TXT", "x");
  FileInfo after;
  ASSERT_TRUE(host_.StatPath(dir_.path(), &after).ok());
  EXPECT_GT(after.modified_ns, info.modified_ns) << "a new entry moves the folder's time";
  // Nor does the clock run ahead: the file made after it was read is at most a tick older
  // (the file system stamps with a coarse clock), far less than a second.
  FileInfo made;
  ASSERT_TRUE(host_.StatPath(dir_ / "NEW.TXT", &made).ok());
  EXPECT_GT(made.changed_ns, clock - 1'000'000'000LL);
}

TEST_F(PosixHostFiles, WriteSeekReadTruncateRoundTrip) {
  Outcome opened = OpenFile("DATA.BIN", Access::kWrite, true);
  ASSERT_TRUE(opened.ok()) << std::strerror(opened.error);
  const int handle = static_cast<int>(opened.value);

  // The length is given because the text holds a zero byte, where a plain C string would end: 5 +
  // 1 + 5 + 2 = 13.
  const std::string bytes("hello\0world\r\n", 13);
  Outcome written = host_.Write(handle, bytes.data(), bytes.size());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value, 13);

  // A second open has a file position of its own. Seeking and reading through it leaves the
  // writing handle at offset 13, which the truncation step further down relies on.
  Outcome reader = OpenFile("DATA.BIN", Access::kRead);
  ASSERT_TRUE(reader.ok()) << std::strerror(reader.error);
  const int read_handle = static_cast<int>(reader.value);
  // Offset 6 is just past "hello" and the zero byte, so 7 bytes remain, and the request for 32
  // returns those.
  ASSERT_TRUE(host_.Seek(read_handle, 6).ok());
  char buffer[32] = {};
  Outcome got = host_.Read(read_handle, buffer, sizeof buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, got.value), "world\r\n");
  // The end of the file is a success with a count of 0; callers must not take it for an error.
  Outcome at_end = host_.Read(read_handle, buffer, sizeof buffer);
  EXPECT_TRUE(at_end.ok());
  EXPECT_EQ(at_end.value, 0);
  ASSERT_TRUE(host_.Close(read_handle).ok());

  // Truncating empties the file but leaves the position where it was: the next write
  // lands at offset 13, after a gap of zero bytes.
  ASSERT_TRUE(host_.Truncate(handle).ok());
  FileInfo info;
  ASSERT_TRUE(host_.Stat(handle, &info).ok());
  EXPECT_EQ(info.size, 0u);
  ASSERT_TRUE(host_.Write(handle, "X", 1).ok());
  ASSERT_TRUE(host_.Close(handle).ok());
  EXPECT_EQ(dir_.Read("DATA.BIN"), std::string(13, '\0') + "X");
}

// Space set aside past the end shows in the blocks the file holds, not in its length, and
// stays after the close until it is given back. The portable host sets none: POSIX sets
// space aside only by growing the file over it.
TEST_F(PosixHostFiles, SpaceSetAsidePastTheEndStaysUntilGivenBack) {
  auto held_bytes = [&] {
    struct stat status;
    EXPECT_EQ(::stat((dir_ / "OUT.PAT").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 1000);
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
  };
  constexpr std::uint64_t kReserved = std::uint64_t{8} << 20;
  Outcome opened = OpenFile("OUT.PAT", Access::kWrite, true);
  ASSERT_TRUE(opened.ok()) << std::strerror(opened.error);
  int handle = static_cast<int>(opened.value);
  ASSERT_TRUE(host_.Write(handle, std::string(1000, 'x').data(), 1000).ok());
  const Outcome reserved = host_.ReserveSpace(handle, 1000, kReserved);
  if (MORLACK_PORTABLE_POSIX) {
    EXPECT_EQ(reserved.error, EOPNOTSUPP);
    ASSERT_TRUE(host_.Close(handle).ok());
    EXPECT_LT(held_bytes(), kReserved);  // and the length stays 1000
    return;
  }
  if (reserved.error == EOPNOTSUPP) {
    host_.Close(handle);
    GTEST_SKIP() << "the temporary folder's file system sets no space aside";
  }
  ASSERT_TRUE(reserved.ok()) << std::strerror(reserved.error);
  ASSERT_TRUE(host_.Close(handle).ok());
  EXPECT_GE(held_bytes(), kReserved);

  opened = OpenFile("OUT.PAT", Access::kWrite);
  ASSERT_TRUE(opened.ok()) << std::strerror(opened.error);
  handle = static_cast<int>(opened.value);
  ASSERT_TRUE(host_.ReleaseSpace(handle).ok());
  ASSERT_TRUE(host_.Close(handle).ok());
  EXPECT_LE(held_bytes(), std::uint64_t{64} << 10);
  EXPECT_EQ(dir_.Read("OUT.PAT"), std::string(1000, 'x'));
}

// A file system that keeps its files in memory gets no space set aside: there it only
// costs time.
TEST_F(PosixHostFiles, NoSpaceIsSetAsideWhereFilesAreKeptInMemory) {
  struct statfs system;
  if (::statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
  const std::string path =
      "/dev/shm/" + dir_.path().substr(dir_.path().rfind('/') + 1) + "-OUT.PAT";
  FileInfo made;
  Outcome opened = host_.Open(path, {Access::kWrite, true}, &made);
  ASSERT_TRUE(opened.ok()) << std::strerror(opened.error);
  const int handle = static_cast<int>(opened.value);
  const Outcome reserved = host_.ReserveSpace(handle, 0, std::uint64_t{8} << 20);
  struct stat status;
  const bool got_status = ::fstat(handle, &status) == 0;
  host_.Close(handle);
  ::unlink(path.c_str());
  EXPECT_EQ(reserved.error, EOPNOTSUPP);
  ASSERT_TRUE(got_status);
  EXPECT_EQ(status.st_blocks, 0);
}

TEST_F(PosixHostFiles, StatTellsKindsAndIdentity) {
  dir_.Write("PLAIN.TXT", "12345");
  ASSERT_EQ(::mkdir((dir_ / "SUB").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir_ / "SUB").c_str(), (dir_ / "LINK").c_str()), 0);
  ASSERT_EQ(::link((dir_ / "PLAIN.TXT").c_str(), (dir_ / "HARD.TXT").c_str()), 0);

  // The expected kinds cover StatPath's following of links: LINK must come back as the folder it
  // points to, while StatEntry would call it a link.
  struct Case {
    std::string path;
    FileKind kind;
  } cases[] = {
      {dir_ / "PLAIN.TXT", FileKind::kRegular},
      {dir_ / "SUB", FileKind::kDirectory},
      {dir_ / "LINK", FileKind::kDirectory},  // links are followed
      {"/dev/null", FileKind::kCharacterDevice},
  };
  for (const Case& c : cases) {
    FileInfo info;
    Outcome result = host_.StatPath(c.path, &info);
    ASSERT_TRUE(result.ok()) << c.path << ": " << std::strerror(result.error);
    EXPECT_EQ(info.kind, c.kind) << c.path;
  }

  // Device and inode together are a file's identity. Two hard links to one file must agree in
  // both, and the status of an open handle must agree with that of the path.
  FileInfo by_path, by_link, by_handle;
  ASSERT_TRUE(host_.StatPath(dir_ / "PLAIN.TXT", &by_path).ok());
  ASSERT_TRUE(host_.StatPath(dir_ / "HARD.TXT", &by_link).ok());
  EXPECT_EQ(by_path.size, 5u);
  EXPECT_EQ(by_path.device, by_link.device);
  EXPECT_EQ(by_path.inode, by_link.inode);

  Outcome opened = OpenFile("PLAIN.TXT", Access::kRead);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(host_.Stat(static_cast<int>(opened.value), &by_handle).ok());
  host_.Close(static_cast<int>(opened.value));
  EXPECT_EQ(by_handle.kind, FileKind::kRegular);
  EXPECT_EQ(by_handle.inode, by_path.inode);
  EXPECT_EQ(by_handle.size, 5u);

  FileInfo other;
  // PLAIN.TXT still exists when this file is made, so the file system cannot give its inode number
  // out again and the two must differ.
  dir_.Write("OTHER.TXT", "");
  ASSERT_TRUE(host_.StatPath(dir_ / "OTHER.TXT", &other).ok());
  EXPECT_NE(other.inode, by_path.inode);
}

TEST_F(PosixHostFiles, WriteBitIsAnyOfOwnerGroupOther) {
  // The field is about the mode bits, not about whether this user could write. So 0020 counts as
  // writable although the owner has no write bit, and the result is the same when the tests run as
  // root.
  struct Case {
    mode_t mode;
    bool has_write_bit;
  } cases[] = {
      {0444, false}, {0555, false}, {0000, false}, {0644, true},
      {0200, true},  {0020, true},  {0002, true},
  };
  dir_.Write("MODE.TXT", "x");
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod((dir_ / "MODE.TXT").c_str(), c.mode), 0);
    FileInfo info;
    ASSERT_TRUE(host_.StatPath(dir_ / "MODE.TXT", &info).ok());
    EXPECT_EQ(info.has_write_bit, c.has_write_bit) << std::oct << c.mode;
  }
}

TEST_F(PosixHostFiles, ListDirectoryLeavesOutDotAndDotDot) {
  NameList empty;
  ASSERT_TRUE(host_.ListDirectory(dir_.path(), empty.Taker()).ok());
  EXPECT_TRUE(empty.names.empty());

  dir_.Write("b.txt", "");
  dir_.Write("A.TXT", "");
  dir_.Write(".hidden", "");
  ASSERT_EQ(::mkdir((dir_ / "..dots").c_str(), 0755), 0);
  NameList listed;
  ASSERT_TRUE(host_.ListDirectory(dir_.path(), listed.Taker()).ok());
  std::sort(listed.names.begin(), listed.names.end());
  EXPECT_EQ(listed.names, (std::vector<std::string>{"..dots", ".hidden", "A.TXT", "b.txt"}));
}

TEST_F(PosixHostFiles, DeleteRemovesTheName) {
  dir_.Write("GONE.TXT", "bytes");
  ASSERT_TRUE(host_.Delete(dir_ / "GONE.TXT").ok());
  EXPECT_FALSE(dir_.Exists("GONE.TXT"));
  EXPECT_EQ(host_.Delete(dir_ / "GONE.TXT").error, ENOENT);
}

TEST_F(PosixHostFiles, FailuresComeBackAsErrno) {
  dir_.Write("FILE.TXT", "x");
  ASSERT_EQ(::mkdir((dir_ / "DIR").c_str(), 0755), 0);
  FileInfo info;
  NameList names;
  char byte;
  const Outcome opened = OpenFile("FILE.TXT", Access::kWrite);
  ASSERT_TRUE(opened.ok());
  const int handle = static_cast<int>(opened.value);
  constexpr std::uint64_t kPastAnyOffset = std::uint64_t{1} << 63;
  // The portable host refuses every request for space without asking the system.
  const auto space_error = [](int error) { return MORLACK_PORTABLE_POSIX ? EOPNOTSUPP : error; };

  struct Case {
    const char* what;
    std::function<Outcome()> call;
    int error;
  } cases[] = {
      {"open missing", [&] { return OpenFile("MISSING.TXT", Access::kRead); }, ENOENT},
      {"open in missing folder", [&] { return OpenFile("NO/FILE.TXT", Access::kRead); }, ENOENT},
      {"create in missing folder", [&] { return OpenFile("NO/NEW.TXT", Access::kWrite, true); },
       ENOENT},
      {"open under a file", [&] { return OpenFile("FILE.TXT/X", Access::kRead); }, ENOTDIR},
      {"open folder for write", [&] { return OpenFile("DIR", Access::kWrite); }, EISDIR},
      {"component too long", [&] { return OpenFile(std::string(256, 'N'), Access::kWrite, true); },
       ENAMETOOLONG},
      {"stat missing", [&] { return host_.StatPath(dir_ / "MISSING.TXT", &info); }, ENOENT},
      {"stat under a file", [&] { return host_.StatPath(dir_ / "FILE.TXT/X", &info); }, ENOTDIR},
      {"list a file", [&] { return host_.ListDirectory(dir_ / "FILE.TXT", names.Taker()); },
       ENOTDIR},
      {"list missing", [&] { return host_.ListDirectory(dir_ / "NO", names.Taker()); }, ENOENT},
      {"delete a folder", [&] { return host_.Delete(dir_ / "DIR"); }, EISDIR},
      {"read a closed handle", [&] { return host_.Read(9999, &byte, 1); }, EBADF},
      {"write a closed handle", [&] { return host_.Write(9999, "x", 1); }, EBADF},
      {"close a closed handle", [&] { return host_.Close(9999); }, EBADF},
      {"stat a closed handle", [&] { return host_.Stat(9999, &info); }, EBADF},
      {"seek a closed handle", [&] { return host_.Seek(9999, 0); }, EBADF},
      {"cut a closed handle", [&] { return host_.Truncate(9999); }, EBADF},
      {"set space aside on a closed handle", [&] { return host_.ReserveSpace(9999, 0, 10); },
       space_error(EBADF)},
      {"give space back on a closed handle", [&] { return host_.ReleaseSpace(9999); }, EBADF},
      {"stat entry missing", [&] { return host_.StatEntry(dir_ / "MISSING.TXT", &info); }, ENOENT},
      {"lock a missing folder", [&] { return host_.LockFolder(dir_ / "NO"); }, ENOENT},
      {"lock a file", [&] { return host_.LockFolder(dir_ / "FILE.TXT"); }, ENOTDIR},
      // Offsets past what the system's file offsets hold are refused, not wrapped round.
      {"seek past any offset", [&] { return host_.Seek(handle, kPastAnyOffset); }, EINVAL},
      {"set space aside past any offset",
       [&] { return host_.ReserveSpace(handle, kPastAnyOffset, 10); }, space_error(EINVAL)},
      {"set space aside beyond any offset",
       [&] { return host_.ReserveSpace(handle, kPastAnyOffset - 10, 100); }, space_error(EFBIG)},
  };
  for (const Case& c : cases) {
    Outcome result = c.call();
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error, c.error)
        << c.what << ": got " << (result.error ? std::strerror(result.error) : "success");
  }
  EXPECT_TRUE(host_.Close(handle).ok());
  EXPECT_EQ(dir_.Read("FILE.TXT"), "x");
}

TEST_F(PosixHostFiles, ReadingAFolderFailsWithEisdir) {
  ASSERT_EQ(::mkdir((dir_ / "DIR").c_str(), 0755), 0);
  // The system allows a folder to be opened for reading, so the open succeeds and the error comes
  // with the first read. Callers that want to refuse folders cannot rely on the open to do it.
  Outcome opened = OpenFile("DIR", Access::kRead);
  ASSERT_TRUE(opened.ok());
  char byte;
  EXPECT_EQ(host_.Read(static_cast<int>(opened.value), &byte, 1).error, EISDIR);
  host_.Close(static_cast<int>(opened.value));
}

TEST_F(PosixHostFiles, CreatedFilesGetMode0666LessTheUmask) {
  // The umask belongs to the process, so each one is set in its own child. The files must come out
  // as 0666, 0644 and 0600; to_string writes the mask in decimal, so the names are UMASK0, UMASK18
  // and UMASK63.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const std::string name = "UMASK" + std::to_string(mask) + ".TXT";
    EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
      ::umask(mask);
      Outcome created = OpenFile(name, Access::kWrite, true);
      if (!created.ok()) return ErrorText("create", created.error);
      struct stat status;
      ::fstat(static_cast<int>(created.value), &status);
      // Reading the mode from the handle, not the path, describes exactly the file that this call
      // created.
      if ((status.st_mode & 0777) != (0666 & ~mask)) {
        return "mode " + std::to_string(status.st_mode & 0777) + " under umask " +
               std::to_string(mask);
      }
      return "";
    })));
  }
}

TEST_F(PosixHostFiles, CurrentDirectoryHasNoFixedLengthLimit) {
  // The system reports the current folder with links resolved, so the expected path must be
  // resolved too, in case the temporary folder is reached through one. realpath allocates the
  // result, which is freed here after the copy.
  char* resolved = ::realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  std::string deep = resolved;
  std::free(resolved);
  // Twelve levels of a slash and 100 letters add 1212 characters. Each component stays below the
  // usual 255, so it is the whole path that is long, not one name.
  for (int level = 0; level < 12; ++level) {
    deep += "/" + std::string(100, static_cast<char>('a' + level));
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << deep;
  }
  ASSERT_GT(deep.size(), 1200u);
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    // The current folder belongs to the process; changing it in the child leaves the relative
    // paths of other tests alone.
    if (::chdir(deep.c_str()) != 0) return ErrorText("chdir", errno);
    std::string path;
    Outcome result = RealHost().CurrentDirectory(&path);
    if (!result.ok()) return ErrorText("CurrentDirectory", result.error);
    return path == deep ? "" : "got " + path;
  })));
}

// Relative paths reach the run's folder itself: after the folder is renamed and another is
// made at its name, files are made, listed, asked about and removed in the folder the run
// took, and the new folder is not touched.
TEST_F(PosixHostFiles, RelativePathsStayInTheRunFolderWhenItIsRenamed) {
  const std::string run = dir_ / "run";
  ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    Host& host = RealHost();
    if (::chdir(run.c_str()) != 0) return ErrorText("chdir", errno);
    if (const Outcome taken = host.OpenRunFolder(); !taken.ok()) {
      return ErrorText("OpenRunFolder", taken.error);
    }
    if (::rename(run.c_str(), (dir_ / "old").c_str()) != 0) return ErrorText("rename", errno);
    // The process itself moves into the new folder: the run's folder stays the one taken.
    if (::mkdir(run.c_str(), 0755) != 0 || ::chdir(run.c_str()) != 0) {
      return ErrorText("mkdir and chdir", errno);
    }
    FileInfo info;
    const Outcome made = host.Open("MADE.TXT", OpenOptions{Access::kWrite, true}, &info);
    if (!made.ok()) return ErrorText("Open", made.error);
    host.Close(static_cast<int>(made.value));
    NameList listed;
    if (!host.ListDirectory("", listed.Taker()).ok() ||
        listed.names != std::vector<std::string>{"MADE.TXT"}) {
      return "the run's folder does not list just MADE.TXT";
    }
    FileInfo made_info;
    if (!host.StatEntry("MADE.TXT", &made_info).ok()) return "MADE.TXT cannot be asked about";
    if (!dir_.Exists("old/MADE.TXT") || dir_.Exists("run/MADE.TXT")) {
      return "MADE.TXT was not made in the renamed folder";
    }
    if (const Outcome gone = host.DeleteIfSame("MADE.TXT", made_info.identity()); !gone.ok()) {
      return ErrorText("DeleteIfSame", gone.error);
    }
    return dir_.Exists("old/MADE.TXT") ? "MADE.TXT is still there" : "";
  })));
}

// A run's folder deeper than the system's path limit works like any other: its relative
// paths never become absolute ones.
TEST_F(PosixHostFiles, RunFolderDeeperThanThePathLimit) {
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    Host& host = RealHost();
    if (::chdir(dir_.path().c_str()) != 0) return ErrorText("chdir", errno);
    const std::string level(200, 'd');
    for (int i = 0; i < 25; ++i) {  // 25 * 201 bytes: past 4,096
      if (::mkdir(level.c_str(), 0755) != 0 || ::chdir(level.c_str()) != 0) {
        return ErrorText("mkdir and chdir", errno);
      }
    }
    if (const Outcome taken = host.OpenRunFolder(); !taken.ok()) {
      return ErrorText("OpenRunFolder", taken.error);
    }
    FileInfo info;
    const Outcome made = host.Open("DEEP.TXT", OpenOptions{Access::kWrite, true}, &info);
    if (!made.ok()) return ErrorText("Open", made.error);
    host.Close(static_cast<int>(made.value));
    if (const Outcome stat = host.StatPath("DEEP.TXT", &info); !stat.ok()) {
      return ErrorText("StatPath", stat.error);
    }
    const Outcome gone = host.DeleteIfSame("DEEP.TXT", info.identity());
    return gone.ok() ? "" : ErrorText("DeleteIfSame", gone.error);
  })));
}

// DeleteIfSame leaves another file that took the expected one's place, and a link to the
// expected file, as they are.
TEST_F(PosixHostFiles, DeleteIfSameLeavesAnyOtherFile) {
  dir_.Write("OWN.TXT", "own");
  FileInfo own;
  ASSERT_TRUE(host_.StatEntry(dir_ / "OWN.TXT", &own).ok());
  ASSERT_EQ(::rename((dir_ / "OWN.TXT").c_str(), (dir_ / "MOVED.TXT").c_str()), 0);
  EXPECT_EQ(host_.DeleteIfSame(dir_ / "OWN.TXT", own.identity()).error, host::kErrorReplaced);
  dir_.Write("OWN.TXT", "another");
  EXPECT_EQ(host_.DeleteIfSame(dir_ / "OWN.TXT", own.identity()).error, host::kErrorReplaced);
  EXPECT_EQ(dir_.Read("OWN.TXT"), "another");
  ASSERT_EQ(::unlink((dir_ / "OWN.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("MOVED.TXT", (dir_ / "OWN.TXT").c_str()), 0);
  EXPECT_EQ(host_.DeleteIfSame(dir_ / "OWN.TXT", own.identity()).error, host::kErrorReplaced);
  EXPECT_TRUE(dir_.Exists("OWN.TXT"));
  ASSERT_EQ(::unlink((dir_ / "OWN.TXT").c_str()), 0);
  ASSERT_EQ(::rename((dir_ / "MOVED.TXT").c_str(), (dir_ / "OWN.TXT").c_str()), 0);
  EXPECT_TRUE(host_.DeleteIfSame(dir_ / "OWN.TXT", own.identity()).ok());
  EXPECT_FALSE(dir_.Exists("OWN.TXT"));
}

// --- Process ---------------------------------------------------------------------------

// The lines of the ends from outside that the tests hand the host.
const host::OutsideEndLines kEndLines = {"test: interrupted", "test: quit", "test: terminated",
                                         "test: hung up"};

bool IsDevNull(int fd) {
  // A descriptor carries no name to compare, so it is recognised by being a character device with
  // the same device number as /dev/null.
  struct stat status, null_status;
  return ::fstat(fd, &status) == 0 && ::stat("/dev/null", &null_status) == 0 &&
         S_ISCHR(status.st_mode) && status.st_rdev == null_status.st_rdev;
}

// Where names start: a relative name from the run's folder itself (an empty root and
// current folder, whatever the current folder's path), an absolute one at the root. Only
// drive C, the one drive, is there.
TEST(PosixHostProcess, RelativeNamesStartFromTheRunFolderAndAbsoluteOnesAtTheRoot) {
  TempDir dir;
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    Host& host = RealHost();
    for (const std::string& folder : {dir.path(), std::string("/")}) {
      if (::chdir(folder.c_str()) != 0) return ErrorText("chdir", errno);
      host::NameStart start;
      start.root = start.current = "left over";
      const Outcome found = host.FindNameStart(0, true, &start);
      if (!found.ok()) return ErrorText("FindNameStart", found.error);
      if (!start.root.empty() || !start.current.empty()) {
        return "in " + folder + ": root \"" + start.root + "\", current \"" + start.current + "\"";
      }
      host::NameStart absolute;
      absolute.current = "left over";
      if (!host.FindNameStart('C', false, &absolute).ok() || absolute.root != "/" ||
          !absolute.current.empty()) {
        return "an absolute name's start is not the bare root";
      }
    }
    host::NameStart other;
    if (host.FindNameStart('D', true, &other).error != ENODEV) return "drive D was found";
    return "";
  })));
}

// The words after the program's name. A kernel before 5.18 starts a program that was given
// no words at all, not even its name, with argc 0 and argv holding only its closing null.
TEST(PosixHostProcess, CommandLineArgumentsAreTheWordsAfterTheName) {
  char name[] = "morlack";
  char script[] = "game.pat";
  char* none[] = {nullptr};
  char* name_only[] = {name, nullptr};
  char* with_script[] = {name, script, nullptr};
  EXPECT_EQ(host::CommandLineArguments(0, none), std::vector<std::string>{});
  EXPECT_EQ(host::CommandLineArguments(1, name_only), std::vector<std::string>{});
  EXPECT_EQ(host::CommandLineArguments(2, with_script), std::vector<std::string>{"game.pat"});
}

TEST(PosixHostProcess, PrepareProcessFillsClosedStandardDescriptors) {
  TempDir dir;
  const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    std::string label;
    for (int fd : closed) label += std::to_string(fd);
    EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
      for (int fd : closed) ::close(fd);
      RealHost().PrepareProcess(kEndLines);
      for (int fd : closed) {
        if (!IsDevNull(fd)) return "descriptor " + std::to_string(fd) + " is not /dev/null";
      }
      OpenOptions create;
      create.access = Access::kWrite;
      create.create_new = true;
      FileInfo info;
      Outcome opened = RealHost().Open(dir / ("CLOSED" + label + ".TXT"), create, &info);
      if (!opened.ok()) return ErrorText("open", opened.error);
      if (opened.value <= 2) return "the file got descriptor " + std::to_string(opened.value);
      return "";
    }))) << "closed descriptors "
         << label;
  }
}

TEST(PosixHostProcess, PrepareProcessLeavesOpenDescriptorsAlone) {
  TempDir dir;
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    int fd = ::open((dir / "OUT.TXT").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || ::dup2(fd, 1) != 1) return "set-up failed";
    RealHost().PrepareProcess(kEndLines);
    Outcome written = RealHost().WriteStandardOutput("still here", 10);
    if (!written.ok() || written.value != 10) return "standard output was replaced";
    return "";
  })));
  EXPECT_EQ(dir.Read("OUT.TXT"), "still here");
}

TEST(PosixHostProcess, GoneReaderGivesEpipeInsteadOfKilling) {
  EXPECT_TRUE(ChildPassed(RunInChild([]() -> std::string {
    ::signal(SIGPIPE, SIG_DFL);  // as a shell would leave it
    int ends[2];
    if (::pipe(ends) != 0) return "pipe failed";
    ::close(ends[0]);
    ::dup2(ends[1], 1);
    RealHost().PrepareProcess(kEndLines);
    Outcome written = RealHost().WriteStandardOutput("lost", 4);
    return written.error == EPIPE ? "" : ErrorText("expected EPIPE, got", written.error);
  })));
}

// A diagnostic is one line on standard error, after a line feed when it is to start a
// row of its own, and cut at the longest a line may be.
TEST(PosixHostProcess, DiagnosticLinesAreWholeUpToTheLongest) {
  const std::string longest(host::kDiagnosticLineBytes, 'x');
  struct Case {
    std::string line;
    bool fresh_row;
    std::string expected;
  };
  // The last case is two bytes too long: "yz" is dropped but the closing line feed is kept, so the
  // output is the limit plus two line feeds, the same as for the longest line that fits.
  const Case cases[] = {
      {"short", false, "short\n"},
      {"short", true, "\nshort\n"},
      {longest, false, longest + "\n"},
      {longest, true, "\n" + longest + "\n"},
      {longest + "yz", true, "\n" + longest + "\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir / "stderr";
    EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return "cannot redirect standard error";
      RealHost().WriteDiagnostic(c.line, c.fresh_row);
      return "";
    })));
    const std::string written = ReadFile(file);
    // Sizes are compared first, and the contents inside EXPECT_TRUE, so that a failure names the
    // case in a few characters rather than printing two very long lines.
    EXPECT_EQ(written.size(), c.expected.size()) << c.line.substr(0, 8) << " " << c.fresh_row;
    EXPECT_TRUE(written == c.expected) << c.line.substr(0, 8) << " " << c.fresh_row;
  }
}

// It has nothing to do, but it must be a real handler: an ignored signal would not break off a
// system call, and the default action of SIGALRM would end the process.
extern "C" void IgnoreAlarm(int) {}

// A signal that breaks the write of a diagnostic off once part of it has moved (standard
// error is a pipe of one page that nobody reads yet) leaves a short write: the rest of the
// line still follows, and the reader gets it whole.
TEST(PosixHostProcess, DiagnosticLineGoesOnAfterAShortWrite) {
  const std::string longest(host::kDiagnosticLineBytes, 'x');
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    int ends[2];
    if (::pipe(ends) != 0) return "pipe failed";
    const int page = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    if (page < 0 || static_cast<std::size_t>(page) >= longest.size()) {
      return "the pipe would hold the whole line";
    }
    if (::dup2(ends[1], STDERR_FILENO) < 0) return "cannot redirect standard error";
    ::close(ends[1]);
    struct sigaction action = {};
    action.sa_handler = IgnoreAlarm;  // no SA_RESTART: the write comes back short
    ::sigaction(SIGUSR1, &action, nullptr);
    sigset_t usr1_only, before;
    sigemptyset(&usr1_only);
    sigaddset(&usr1_only, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1_only, &before);  // only the writer takes it
    const pthread_t writer = ::pthread_self();
    std::string got;
    std::thread reader([&] {
      // Once the pipe is full the writer is blocked with part of the line moved.
      for (int queued = 0; queued < page; ::usleep(1000)) ::ioctl(ends[0], FIONREAD, &queued);
      ::pthread_kill(writer, SIGUSR1);
      char buffer[4096];
      for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    RealHost().WriteDiagnostic(longest, false);
    ::close(STDERR_FILENO);
    reader.join();
    if (got == longest + "\n") return "";
    return "the reader got " + std::to_string(got.size()) + " bytes";
  })));
}

// A timer breaks the writes off again and again, before and after part of the bytes
// moved; the reader still gets every byte once, in order, and sees nothing of it.
TEST(PosixHostProcess, InterruptedAndShortWritesAreCarriedOn) {
  EXPECT_TRUE(ChildPassed(RunInChild([]() -> std::string {
    int ends[2];
    if (::pipe(ends) != 0) return "pipe failed";
    // 4 MiB is far more than a pipe holds by default, so the writer blocks over and over and the
    // timer finds it in the middle of a write.
    std::string sent(4 << 20, '\0');
    // i * 131 alone repeats after 256 bytes; adding i / 7 stretches that to 1792. A block of 4096
    // bytes lost or sent twice therefore shifts the pattern and shows in the comparison.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 7);
    std::string got;
    sigset_t alarm_only, before;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm_only, &before);  // the reader never takes it
    // A new thread starts with its creator's signal mask, so SIGALRM is blocked around its
    // creation and unblocked afterwards. The timer's signals then go to the writing thread, and
    // the reader needs no handling of EINTR.
    std::thread reader([&] {
      char buffer[1000];
      for (;;) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) return;
        got.append(buffer, static_cast<std::size_t>(n));
      }
    });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    struct sigaction action = {};
    action.sa_handler = IgnoreAlarm;  // no SA_RESTART
    ::sigaction(SIGALRM, &action, nullptr);
    // The fields are seconds and microseconds: first after 200 microseconds, then every 200.
    struct itimerval every = {{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    const Outcome written = RealHost().Write(ends[1], sent.data(), sent.size());
    struct itimerval stop = {};
    ::setitimer(ITIMER_REAL, &stop, nullptr);
    ::close(ends[1]);
    // The reader leaves its loop once the write end is closed and the pipe is empty. Joining it
    // first also makes it safe to look at got, which the two threads share without a lock.
    reader.join();
    if (!written.ok()) return ErrorText("write", written.error);
    if (written.value != static_cast<std::int64_t>(sent.size())) return "short count";
    return got == sent ? "" : "the reader got " + std::to_string(got.size()) + " other bytes";
  })));
}

TEST(PosixHostProcess, FileSizeLimitGivesEfbigInsteadOfKilling) {
  TempDir dir;
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_DFL);
    RealHost().PrepareProcess(kEndLines);
    struct rlimit limit = {10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return ErrorText("setrlimit", errno);
    OpenOptions create;
    create.access = Access::kWrite;
    create.create_new = true;
    FileInfo info;
    Outcome opened = RealHost().Open(dir / "BIG.TXT", create, &info);
    if (!opened.ok()) return ErrorText("open", opened.error);
    const int handle = static_cast<int>(opened.value);
    // The first ten bytes go out; the write of the rest then meets the limit.
    Outcome written = RealHost().Write(handle, "01234567890123456789", 20);
    return written.error == EFBIG ? "" : ErrorText("expected EFBIG, got", written.error);
  })));
  EXPECT_EQ(dir.Read("BIG.TXT"), "0123456789");
}

// Whether the host sets space aside in the temporary folder (not on tmpfs, for one).
bool TemporaryFolderTakesSpaceAside() {
  TempDir probe;
  FileInfo status;
  const Outcome opened = RealHost().Open(probe / "PROBE", {Access::kWrite, true}, &status);
  if (!opened.ok()) return false;
  const Outcome reserved = RealHost().ReserveSpace(static_cast<int>(opened.value), 0, 4096);
  RealHost().Close(static_cast<int>(opened.value));
  return reserved.ok();
}

// Each signal that ends a run from outside gives back the space set aside past a file's end
// (the bytes written stay), writes its line, and ends the program by that same signal; one
// that was ignored when the process began stays ignored, and the others still end the run
// (a background job of a shell without job control starts with SIGINT and SIGQUIT
// ignored). The portable host sets no space aside: there the rest is checked.
TEST(PosixHostProcess, EndingSignalsGiveSpaceBackWriteTheirLineAndEndByTheSignal) {
  struct Case {
    int signal_number;
    std::vector<int> ignored_at_start;
    const char* line;  // on standard error; nullptr: the process goes on
  };
  const Case cases[] = {
      {SIGINT, {}, "test: interrupted\n"},
      {SIGQUIT, {}, "test: quit\n"},
      {SIGTERM, {}, "test: terminated\n"},
      {SIGHUP, {}, "test: hung up\n"},
      {SIGHUP, {SIGHUP}, nullptr},
      {SIGINT, {SIGINT}, nullptr},
      {SIGTERM, {SIGINT, SIGQUIT}, "test: terminated\n"},
      {SIGHUP, {SIGINT, SIGQUIT}, "test: hung up\n"},
  };
  constexpr std::uint64_t kReserved = std::uint64_t{8} << 20;
  const std::string kWritten(1000, 'x');
  if (!MORLACK_PORTABLE_POSIX && !TemporaryFolderTakesSpaceAside()) {
    GTEST_SKIP() << "the temporary folder's file system sets no space aside";
  }
  for (const Case& c : cases) {
    std::string name = sigabbrev_np(c.signal_number);
    for (int ignored : c.ignored_at_start)
      name += std::string(", ") + sigabbrev_np(ignored) + " ignored";
    TempDir dir;
    const std::string error_file = dir / "stderr";
    const std::string output = dir / "OUT.PAT";
    const ChildEnd end = RunInChild([&]() -> std::string {
      const int fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return "cannot redirect standard error";
      ::signal(c.signal_number, SIG_DFL);
      for (int ignored : c.ignored_at_start) ::signal(ignored, SIG_IGN);
      const rlimit no_core{0, 0};  // SIGQUIT's default action would leave a core file
      ::setrlimit(RLIMIT_CORE, &no_core);
      Host& host = RealHost();
      host.PrepareProcess(kEndLines);
      FileInfo status;
      const Outcome opened = host.Open(output, {Access::kWrite, true}, &status);
      if (!opened.ok()) return ErrorText("open", opened.error);
      const int handle = static_cast<int>(opened.value);
      if (!host.Write(handle, kWritten.data(), kWritten.size()).ok()) return "write failed";
      const Outcome reserved = host.ReserveSpace(handle, kWritten.size(), kReserved);
      struct stat before;
      if (MORLACK_PORTABLE_POSIX) {
        if (reserved.error != EOPNOTSUPP) return ErrorText("ReserveSpace", reserved.error);
      } else if (!reserved.ok()) {
        return ErrorText("ReserveSpace", reserved.error);
      } else if (::fstat(handle, &before) != 0 ||
                 static_cast<std::uint64_t>(before.st_blocks) * 512 < kReserved) {
        return "no space was set aside";
      }
      ::raise(c.signal_number);
      host.Close(handle);
      return "";
    });
    EXPECT_EQ(ReadFile(output), kWritten) << name;
    if (c.line == nullptr) {
      EXPECT_TRUE(ChildPassed(end)) << name;
      EXPECT_EQ(ReadFile(error_file), "") << name;
      continue;
    }
    EXPECT_TRUE(!end.exited && end.signal == c.signal_number) << name << ": " << Describe(end);
    EXPECT_EQ(WithoutEmulatorReport(ReadFile(error_file)), c.line) << name;
    struct stat status;
    ASSERT_EQ(::stat(output.c_str(), &status), 0) << name;
    EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, std::uint64_t{64} << 10)
        << name << ": the space set aside is still held";
  }
}

// Two ending signals that come at once (both pending when they are unblocked): the first
// handled keeps the other blocked until the run ends by it, with its line alone.
TEST(PosixHostProcess, AnEndingSignalThatComesDuringAnotherWaitsForItsEnd) {
  TempDir dir;
  const std::string error_file = dir / "stderr";
  const ChildEnd end = RunInChild([&]() -> std::string {
    const int fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return "cannot redirect standard error";
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    RealHost().PrepareProcess(kEndLines);
    sigset_t both, before;
    sigemptyset(&both);
    sigaddset(&both, SIGHUP);
    sigaddset(&both, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &both, &before);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);  // SIGHUP, the lower, is taken first
    return "the signals did not end the process";
  });
  EXPECT_TRUE(!end.exited && end.signal == SIGHUP) << Describe(end);
  EXPECT_EQ(WithoutEmulatorReport(ReadFile(error_file)), "test: hung up\n");
}

// The space of each file that still has some set aside is given back, wherever the file
// stands among those noted: here a second file, after the first was closed.
TEST(PosixHostProcess, AnEndingSignalGivesBackTheSpaceOfEveryFileStillHoldingSome) {
  if (MORLACK_PORTABLE_POSIX) GTEST_SKIP() << "the portable host sets no space aside";
  if (!TemporaryFolderTakesSpaceAside()) {
    GTEST_SKIP() << "the temporary folder's file system sets no space aside";
  }
  constexpr std::uint64_t kReserved = std::uint64_t{8} << 20;
  TempDir dir;
  const ChildEnd end = RunInChild([&]() -> std::string {
    const int fd = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return "cannot redirect standard error";
    ::signal(SIGTERM, SIG_DFL);
    Host& host = RealHost();
    host.PrepareProcess(kEndLines);
    int handles[2];
    for (int i = 0; i < 2; ++i) {
      FileInfo status;
      const Outcome opened =
          host.Open(dir / ("OUT" + std::to_string(i)), {Access::kWrite, true}, &status);
      if (!opened.ok()) return ErrorText("open", opened.error);
      handles[i] = static_cast<int>(opened.value);
      const Outcome reserved = host.ReserveSpace(handles[i], 0, kReserved);
      if (!reserved.ok()) return ErrorText("ReserveSpace", reserved.error);
    }
    host.Close(handles[0]);
    ::raise(SIGTERM);
    return "the signal did not end the process";
  });
  EXPECT_TRUE(!end.exited && end.signal == SIGTERM) << Describe(end);
  EXPECT_EQ(WithoutEmulatorReport(ReadFile(dir / "stderr")), "test: terminated\n");
  struct stat status;
  ASSERT_EQ(::stat((dir / "OUT1").c_str(), &status), 0);
  EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, std::uint64_t{64} << 10)
      << "the space set aside for the second file is still held";
}

// Space set aside again and again for one file (as a long listing grows), and for one file
// after another, each given back or closed before the next: no reservation is refused, since
// a file whose space was given back, that was closed, or that is set aside for again takes no
// more room among the files the host notes for the signals that end a run.
TEST(PosixHostProcess, SpaceIsSetAsideAgainAndAgainWithoutRefusal) {
  if (MORLACK_PORTABLE_POSIX) GTEST_SKIP() << "the portable host sets no space aside";
  if (!TemporaryFolderTakesSpaceAside()) {
    GTEST_SKIP() << "the temporary folder's file system sets no space aside";
  }
  constexpr int kRounds = 24;
  TempDir dir;
  EXPECT_TRUE(ChildPassed(RunInChild([&]() -> std::string {
    Host& host = RealHost();
    // Three files for each round, of which the first is used, so that the descriptors used
    // lie apart and none is next to another.
    std::vector<int> handles;
    for (int i = 0; i < 3 * kRounds; ++i) {
      FileInfo status;
      const Outcome opened =
          host.Open(dir / ("OUT" + std::to_string(i)), {Access::kWrite, true}, &status);
      if (!opened.ok()) return ErrorText("open", opened.error);
      handles.push_back(static_cast<int>(opened.value));
    }
    std::string problem;
    for (int round = 0; round < kRounds && problem.empty(); ++round) {
      const Outcome reserved = host.ReserveSpace(handles[0], round * 4096, 4096);
      if (!reserved.ok()) problem = "again, round " + std::to_string(round) + ": ";
      if (!reserved.ok()) problem += std::strerror(reserved.error);
    }
    for (int round = 0; round < kRounds && problem.empty(); ++round) {
      const int handle = handles[3 * round];
      const Outcome reserved = host.ReserveSpace(handle, 0, 4096);
      const Outcome released = host.ReleaseSpace(handle);
      if (!reserved.ok()) problem = "one after another, round " + std::to_string(round) + ": ";
      if (!reserved.ok()) problem += std::strerror(reserved.error);
      if (!released.ok()) problem = ErrorText("ReleaseSpace", released.error);
    }
    // Closed with the space still set aside (a release that failed): the close lets go of
    // the file, whose number may next name another one.
    for (int round = 0; round < kRounds && problem.empty(); ++round) {
      int& handle = handles[3 * round + 1];
      const Outcome reserved = host.ReserveSpace(handle, 0, 4096);
      if (!reserved.ok()) problem = "closed one after another, round " + std::to_string(round);
      if (!reserved.ok()) problem += std::string(": ") + std::strerror(reserved.error);
      host.Close(handle);
      handle = -1;
    }
    for (int handle : handles) {
      if (handle >= 0) host.Close(handle);
    }
    return problem;
  })));
}

// Standard input is a pipe whose writer the parent holds, so a read blocks until the
// parent writes or signals.
TEST(PosixHostProcess, InterruptBreaksOffTheReadOnlyWhileCaught) {
  int input[2], steps[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(steps), 0);
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        ::dup2(input[0], 0);
        ::close(input[1]);
        // A runner started in the background of a shell passes the interrupt on ignored,
        // and an interrupt ignored at the start stays ignored.
        ::signal(SIGINT, SIG_DFL);
        Host& host = RealHost();
        host.PrepareProcess(kEndLines);
        struct sigaction ending = {};
        ::sigaction(SIGINT, nullptr, &ending);
        if (ending.sa_handler == SIG_DFL || ending.sa_handler == SIG_IGN) {
          return "an interrupt does not end the run";
        }
        host.CatchInterrupts(true);
        if (host.InterruptArrived()) return "an interrupt was noted before any came";
        char byte = 0;

        // An interrupt that comes before the read must not leave the read blocked.
        ::raise(SIGINT);
        Outcome early = host.ReadStandardInput(&byte, 1);
        if (early.error != EINTR) return ErrorText("interrupt before the read gave", early.error);
        if (!host.InterruptArrived()) return "InterruptArrived false after an early interrupt";

        // An interrupt during the blocked read ends it.
        Send(steps[1], 'W');
        Outcome during = host.ReadStandardInput(&byte, 1);
        if (during.error != EINTR) return ErrorText("interrupt during the read gave", during.error);

        // Once reported, the interrupt does not break off the next read as well.
        Send(steps[1], 'X');
        Outcome next = host.ReadStandardInput(&byte, 1);
        if (!next.ok() || next.value != 1 || byte != 'x') {
          return ErrorText("the read after an interrupt gave", next.error);
        }
        if (!host.InterruptArrived()) return "InterruptArrived forgot the interrupt";

        // Switched off, the interrupt is handled as before the catching: it ends the run.
        host.CatchInterrupts(false);
        struct sigaction now = {};
        ::sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler != ending.sa_handler) {
          return "the interrupt's handling before the catching did not come back";
        }
        return "";
      },
      [&](pid_t pid) {
        ::close(input[0]);
        ::close(steps[1]);
        if (Await(steps[0], 'W')) {
          ::usleep(100 * 1000);  // let the child reach its read; earlier works too
          ::kill(pid, SIGINT);
        }
        if (Await(steps[0], 'X')) Send(input[1], 'x');
        ::close(input[1]);
        ::close(steps[0]);
      });
  EXPECT_TRUE(ChildPassed(end));
}

// The processor time a process has used so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
  // The child has not been waited for yet, so its entry under /proc exists even if it has ended;
  // ReadFile throws if it cannot be opened.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program's name stands in parentheses and may itself hold blanks or a closing one, so the
  // search starts from the end of the line. The fields proper begin two characters further on.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < stat.size()) {
    const std::size_t blank = stat.find(' ', at);
    // For the last field blank is npos; the count is then very large and substr stops at the end
    // of the text.
    fields.push_back(stat.substr(at, blank - at));
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  // After the name: state, then 10 fields, then user and system time.
  if (fields.size() < 13) return -1;
  // fields[0] is the state, field 3 of the whole line, so user and system time, fields 14 and 15,
  // are at indexes 11 and 12.
  return std::stol(fields[11]) + std::stol(fields[12]);
}

// Standard input that an earlier program left non-blocking: a read waits for the input
// (whether interrupts are caught or not) without spinning on EAGAIN meanwhile.
TEST(PosixHostProcess, NonBlockingInputIsWaitedForWithoutSpinning) {
  for (const bool catching : {false, true}) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    long ticks = -1;
    ChildEnd end = RunInChild(
        [&]() -> std::string {
          ::close(input[1]);
          ::fcntl(input[0], F_SETFL, O_NONBLOCK);
          ::dup2(input[0], 0);
          Host& host = RealHost();
          host.PrepareProcess(kEndLines);
          host.CatchInterrupts(catching);
          char byte = 0;
          const Outcome got = host.ReadStandardInput(&byte, 1);
          if (!got.ok() || got.value != 1 || byte != 'k') return ErrorText("read", got.error);
          return "";
        },
        [&](pid_t pid) {
          ::close(input[0]);
          ::usleep(400 * 1000);
          ticks = ProcessorTicks(pid);
          Send(input[1], 'k');
          ::close(input[1]);
        });
    EXPECT_TRUE(ChildPassed(end)) << "catching interrupts " << catching;
    ASSERT_GE(ticks, 0);
    // 400 ms of waiting: a spinning read uses nearly all of it.
    EXPECT_LT(ticks, ::sysconf(_SC_CLK_TCK) / 10) << "catching interrupts " << catching;
  }
}

extern "C" void IgnoreSignal(int) {}

// The wait for the next byte of a key keeps its deadline while other signals break its
// poll off again and again.
TEST(PosixHostProcess, WaitForInputKeepsItsDeadlineUnderSignals) {
  int steps[2];
  ASSERT_EQ(::pipe(steps), 0);
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        ::close(steps[0]);
        int input[2];
        if (::pipe(input) != 0) return "pipe failed";
        ::dup2(input[0], 0);
        struct sigaction action = {};
        action.sa_handler = IgnoreSignal;  // no SA_RESTART: each signal breaks the poll off
        ::sigaction(SIGUSR1, &action, nullptr);
        // The steady clock is used because a change of the system's time during the wait must not
        // alter the measured length.
        const auto began = std::chrono::steady_clock::now();
        const bool seen = RealHost().WaitForInput(300);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - began)
                                .count();
        // Sent before the results are judged, so the parent stops signalling whether or not the
        // wait went well.
        Send(steps[1], 'D');
        if (seen) return "input seen on an empty pipe";
        // Ten milliseconds below the request allow for rounding in the clock and the cast to whole
        // milliseconds.
        if (waited < 290) return "gave up after " + std::to_string(waited) + " ms";
        // A wait that began its 300 ms again at each signal would outlast the parent's 3 s of
        // signals. The limit lies well below that and still forgives a busy machine.
        if (waited > 1000) return "waited " + std::to_string(waited) + " ms instead of 300";
        return "";
      },
      [&](pid_t pid) {
        ::close(steps[1]);
        // A signal every 20 ms, for up to 3 s or until the wait is over.
        for (int i = 0; i < 150 && !Await(steps[0], 'D', 20); ++i) ::kill(pid, SIGUSR1);
        ::close(steps[0]);
      });
  EXPECT_TRUE(ChildPassed(end));
}

// A read while interrupts are caught blocks SIGINT only around its wait: the caller's
// signal mask is as it was afterwards, whether the read got a byte or an interrupt.
TEST(PosixHostProcess, CaughtReadLeavesTheSignalMaskAsItWas) {
  EXPECT_TRUE(ChildPassed(RunInChild([]() -> std::string {
    int input[2];
    if (::pipe(input) != 0) return "pipe failed";
    ::dup2(input[0], 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const std::string before = BlockedSignalsText();
    Host& host = RealHost();
    host.PrepareProcess(kEndLines);
    host.CatchInterrupts(true);
    Send(input[1], 'k');
    char byte = 0;
    const Outcome got = host.ReadStandardInput(&byte, 1);
    if (!got.ok() || byte != 'k') return ErrorText("read", got.error);
    if (BlockedSignalsText() != before) return "the mask changed after a read that got a byte";
    ::raise(SIGINT);
    const Outcome broken = host.ReadStandardInput(&byte, 1);
    if (broken.error != EINTR) return ErrorText("the interrupted read gave", broken.error);
    if (BlockedSignalsText() != before) return "the mask changed after an interrupted read";
    host.CatchInterrupts(false);
    return "";
  })));
}

// An interrupt that came while caught but broke off no read is news for no read once the
// catching is off: a later read that another signal breaks off (the continue after a stop,
// during the key wait of an error stop) is made again instead of failing with EINTR.
TEST(PosixHostProcess, AnInterruptLeftFromTheCatchingBreaksOffNoLaterRead) {
  int input[2], steps[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(steps), 0);
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        ::dup2(input[0], 0);
        ::close(input[1]);
        ::close(steps[0]);
        ::signal(SIGINT, SIG_DFL);
        struct sigaction action = {};
        action.sa_handler = IgnoreSignal;  // no SA_RESTART: the signal breaks the read off
        ::sigaction(SIGUSR1, &action, nullptr);
        Host& host = RealHost();
        host.PrepareProcess(kEndLines);
        host.CatchInterrupts(true);
        ::raise(SIGINT);
        host.CatchInterrupts(false);
        Send(steps[1], 'R');
        char byte = 0;
        const Outcome got = host.ReadStandardInput(&byte, 1);
        if (!got.ok() || got.value != 1 || byte != 'k') return ErrorText("read", got.error);
        return "";
      },
      [&](pid_t pid) {
        ::close(input[0]);
        ::close(steps[1]);
        if (Await(steps[0], 'R')) {
          ::usleep(100 * 1000);  // let the child reach its read
          ::kill(pid, SIGUSR1);
          ::usleep(100 * 1000);
          Send(input[1], 'k');
        }
        ::close(input[1]);
        ::close(steps[0]);
      });
  EXPECT_TRUE(ChildPassed(end));
}

TEST(PosixHostProcess, WaitForInputSeesBytesButNotTheEnd) {
  EXPECT_TRUE(ChildPassed(RunInChild([]() -> std::string {
    int input[2];
    if (::pipe(input) != 0) return "pipe failed";
    ::dup2(input[0], 0);
    Host& host = RealHost();
    if (host.WaitForInput(20)) return "input seen on an empty pipe";
    Send(input[1], 'k');
    if (!host.WaitForInput(2000)) return "a waiting byte was not seen";
    char byte = 0;
    Outcome got = host.ReadStandardInput(&byte, 1);
    if (!got.ok() || byte != 'k') return ErrorText("read", got.error);
    ::close(input[1]);
    // poll reports a closed pipe as ready, just like one with a byte, so the wait has to tell the
    // two apart. Here the byte was read and the sole write end closed, and the answer must be
    // false.
    if (host.WaitForInput(2000)) return "the end of input was taken for a byte";
    return "";
  })));
}

// --- Terminal --------------------------------------------------------------------------

// A pseudo-terminal whose slave becomes the controlling terminal and standard input
// and output of a forked child.
class PosixHostTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize size = {};
    // 77 columns is an unusual width, so a fallback to the common 80 cannot pass for the
    // terminal's real size.
    size.ws_row = 24;
    size.ws_col = 77;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0) << std::strerror(errno);
    // On Linux the master side gives the settings of the slave. They are saved before a child
    // touches them and serve as the reference for what raw mode must restore.
    ASSERT_EQ(::tcgetattr(master_, &initial_), 0);
    ASSERT_EQ(::pipe(to_child_), 0);
    ASSERT_EQ(::pipe(to_parent_), 0);
  }
  void TearDown() override {
    // Descriptors that were not opened, or that LetGo already closed, are -1 and passed over.
    // Closing a number twice could hit an unrelated file that has taken it since.
    for (int fd : {master_, slave_, to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // In the child: a new session with the terminal as its own; input_flags opens the
  // slave afresh for standard input (O_RDWR or O_RDONLY).
  std::string TakeTerminal(int input_flags) {
    ::close(master_);
    ::close(to_child_[1]);
    ::close(to_parent_[0]);
    // Taking a controlling terminal needs a session leader that has none yet, so setsid comes
    // before TIOCSCTTY.
    if (::setsid() < 0) return ErrorText("setsid", errno);
    if (::ioctl(slave_, TIOCSCTTY, 0) != 0) return ErrorText("TIOCSCTTY", errno);
    // Opening the slave again, instead of copying slave_, gives standard input its own access
    // mode; with O_RDONLY, descriptor 0 cannot be written to although the terminal can.
    int input = ::open(::ttyname(slave_), input_flags | O_NOCTTY);
    if (input < 0) return ErrorText("open slave", errno);
    ::dup2(input, 0);
    ::dup2(slave_, 1);
    return "";
  }
  // In the parent, once the child is running.
  void LetGo() {
    ::close(slave_);
    // Besides keeping TearDown from closing it again, giving up these ends lets the parent notice
    // a child that ended early: with no writer left, Await returns at once instead of timing out.
    slave_ = -1;
    ::close(to_child_[0]);
    to_child_[0] = -1;
    ::close(to_parent_[1]);
    to_parent_[1] = -1;
  }
  struct termios Now() {
    // Works from the parent after its own slave end is closed, because it asks through the master.
    struct termios now = {};
    ::tcgetattr(master_, &now);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  struct termios initial_ = {};
};

TEST_F(PosixHostTerminal, RawModeTurnsTheLineDisciplineOffAndBack) {
  // Without these three flags on at the start, finding them off later would prove nothing about
  // raw mode.
  ASSERT_TRUE(initial_.c_lflag & ICANON);
  ASSERT_TRUE(initial_.c_lflag & ECHO);
  ASSERT_TRUE(initial_.c_lflag & ISIG);
  struct termios raw = {}, restored = {};
  std::string keys;
  // The steps run in turn. After R the parent records the raw settings, types two keys and sends
  // G; after D it records the restored settings and sends E. Until then the child stays alive and
  // keeps the slave open, so the parent reads the settings of a terminal still in use.
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        std::string problem = TakeTerminal(O_RDWR);
        if (!problem.empty()) return problem;
        Host& host = RealHost();
        struct termios before, after;
        ::tcgetattr(0, &before);
        host.RestoreTerminal();  // never raw: must change nothing
        ::tcgetattr(0, &after);
        if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag) {
          return "restoring without raw mode changed the settings";
        }
        // Twice in a row: the second must not save the raw settings as the ones to restore.
        if (!host.EnterRawMode() || !host.EnterRawMode()) return "EnterRawMode failed";
        Send(to_parent_[1], 'R');
        if (!Await(to_child_[0], 'G')) return "no go from the parent";
        // Ctrl-C and Enter must arrive as the bytes 3 and CR, not as a signal and LF.
        char bytes[8];
        std::string got;
        // The two bytes may arrive in separate reads, since a raw read returns as soon as one is
        // there.
        while (got.size() < 2) {
          Outcome read = host.ReadStandardInput(bytes, sizeof bytes);
          if (!read.ok() || read.value == 0) return ErrorText("raw read", read.error);
          got.append(bytes, read.value);
        }
        if (got != "\x03\r") return "raw read gave " + std::to_string(got.size()) + " bytes";
        // The second call has nothing left to undo and must leave the restored settings as they
        // are.
        host.RestoreTerminal();
        host.RestoreTerminal();
        Send(to_parent_[1], 'D');
        if (!Await(to_child_[0], 'E')) return "no end from the parent";
        return "";
      },
      [&](pid_t) {
        LetGo();
        if (Await(to_parent_[0], 'R')) {
          // The settings are recorded before the keys are typed, and the keys before G, so the
          // child's read finds them already sent through a raw terminal.
          raw = Now();
          ssize_t ignored = ::write(master_, "\x03\r", 2);
          (void)ignored;
          Send(to_child_[1], 'G');
        }
        if (Await(to_parent_[0], 'D')) restored = Now();
        Send(to_child_[1], 'E');
      });
  EXPECT_TRUE(ChildPassed(end));

  for (tcflag_t flag : {ICANON, ECHO, ISIG, IEXTEN}) {
    EXPECT_FALSE(raw.c_lflag & flag) << "local flag " << flag << " left on in raw mode";
  }
  // ICRNL would turn the Enter key's CR into LF, and IXON would swallow Ctrl-S and Ctrl-Q as flow
  // control.
  for (tcflag_t flag : {IXON, ICRNL, INLCR, IGNCR}) {
    EXPECT_FALSE(raw.c_iflag & flag) << "input flag " << flag << " left on in raw mode";
  }
  EXPECT_TRUE(raw.c_oflag & OPOST) << "output processing should stay as it was";
  // With VMIN 1 and VTIME 0 a read waits without a time limit until at least one byte has come,
  // then returns what is there.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  EXPECT_EQ(restored.c_lflag, initial_.c_lflag);
  EXPECT_EQ(restored.c_iflag, initial_.c_iflag);
  EXPECT_EQ(restored.c_oflag, initial_.c_oflag);
  EXPECT_EQ(restored.c_cc[VMIN], initial_.c_cc[VMIN]);
}

// Serves by its address: the test compares it with the action in force to tell whether the
// caller's own handler was replaced and later put back.
extern "C" void NoteTermination(int) {}

// Raw mode guards the ending and stopping signals only while it is in force: afterwards
// the signal mask and every signal's action are as they were, a signal the caller
// ignored stays ignored throughout, one the caller handles keeps its handler (the host's
// own ending signals put the terminal back themselves), and a signal the caller blocked
// stays blocked.
TEST_F(PosixHostTerminal, RawModeLeavesTheSignalMaskAndActionsAsItFoundThem) {
  ChildEnd end = RunInChild([&]() -> std::string {
    std::string problem = TakeTerminal(O_RDWR);
    if (!problem.empty()) return problem;
    struct sigaction own = {};
    own.sa_handler = NoteTermination;
    ::sigaction(SIGQUIT, &own, nullptr);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    auto handler_of = [](int signal_number) {
      struct sigaction now = {};
      ::sigaction(signal_number, nullptr, &now);
      return now.sa_handler;
    };
    const std::string mask_before = BlockedSignalsText();
    const int guarded[] = {SIGTSTP, SIGCONT, SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
    std::vector<void (*)(int)> before;
    for (const int signal_number : guarded) before.push_back(handler_of(signal_number));

    Host& host = RealHost();
    if (!host.EnterRawMode()) return "EnterRawMode failed";
    if (handler_of(SIGHUP) != SIG_IGN) return "an ignored hang-up was guarded";
    if (handler_of(SIGQUIT) != NoteTermination) return "a handled quit was guarded";
    if (handler_of(SIGTERM) == SIG_DFL) return "termination not guarded in raw mode";
    if (handler_of(SIGTSTP) == SIG_DFL) return "the stop not guarded in raw mode";
    if (BlockedSignalsText() != mask_before) return "the signal mask changed in raw mode";
    host.RestoreTerminal();
    if (BlockedSignalsText() != mask_before) return "the signal mask changed after raw mode";
    for (std::size_t i = 0; i < std::size(guarded); ++i) {
      if (handler_of(guarded[i]) != before[i]) {
        return "the action of signal " + std::to_string(guarded[i]) + " was not put back";
      }
    }
    // Once more, so that a second raw mode also puts everything back.
    if (!host.EnterRawMode()) return "EnterRawMode failed the second time";
    host.RestoreTerminal();
    if (BlockedSignalsText() != mask_before)
      return "the signal mask changed after a second raw mode";
    if (handler_of(SIGTERM) != SIG_DFL) return "termination not put back the second time";
    return "";
  });
  EXPECT_TRUE(ChildPassed(end));
}

TEST_F(PosixHostTerminal, ConsoleCallsOnATerminal) {
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        std::string problem = TakeTerminal(O_RDWR);
        if (!problem.empty()) return problem;
        Host& host = RealHost();
        if (!host.IsTerminal(host::StandardStream::kInput)) return "input not a terminal";
        if (!host.IsTerminal(host::StandardStream::kOutput)) return "output not a terminal";
        for (const auto stream : {host::StandardStream::kInput, host::StandardStream::kOutput}) {
          // Input and output are separate descriptors of one terminal, so both must give the width
          // set in SetUp.
          if (host.TerminalColumns(stream) != 77) {
            return "columns " + std::to_string(host.TerminalColumns(stream));
          }
        }
        // The echo goes to the terminal behind standard input, the next write to standard output.
        // Both lead to the same screen here, so the parent must read "typedshown" in this order.
        Outcome echoed = host.WriteInputTerminal("typed", 5);
        if (!echoed.ok() || echoed.value != 5) return ErrorText("echo", echoed.error);
        Outcome printed = host.WriteStandardOutput("shown", 5);
        if (!printed.ok() || printed.value != 5) return ErrorText("print", printed.error);

        // Type-ahead: bytes waiting on the terminal are dropped.
        if (!host.EnterRawMode()) return "EnterRawMode failed";
        // T is sent once raw mode is on. With line editing still on, "abc" has no line end, and
        // the wait would not see it as input.
        Send(to_parent_[1], 'T');
        // Waiting for the bytes first matters: discarding before they came would leave them for
        // the next wait, and the test would fail by chance.
        if (!host.WaitForInput(5000)) return "the typed bytes never came";
        host.DiscardTypeAhead();
        // The result is kept while the terminal is restored, so both outcomes leave it as it was.
        bool left = host.WaitForInput(100);
        host.RestoreTerminal();
        return left ? "type-ahead was not discarded" : "";
      },
      [&](pid_t) {
        LetGo();
        // The texts hold no line feed, which output processing would widen to CR and LF, so the
        // count of 10 is exact.
        EXPECT_EQ(ReadSome(master_, 10), "typedshown");
        if (Await(to_parent_[0], 'T')) {
          ssize_t ignored = ::write(master_, "abc", 3);
          (void)ignored;
        }
      });
  EXPECT_TRUE(ChildPassed(end));
}

TEST_F(PosixHostTerminal, EchoReachesAReadOnlyInputTerminal) {
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        std::string problem = TakeTerminal(O_RDONLY);
        if (!problem.empty()) return problem;
        // With output on /dev/null and descriptor 0 read-only, neither standard descriptor can
        // carry the echo; the host has to reach the terminal another way.
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);  // standard output redirected away from the terminal
        Host& host = RealHost();
        if (host.IsTerminal(host::StandardStream::kOutput)) return "/dev/null taken for a tty";
        // 0 stands for an unknown width, so callers must check for it before they compute with the
        // columns.
        if (host.TerminalColumns(host::StandardStream::kOutput) != 0) {
          return "columns known without a terminal";
        }
        if (host.TerminalColumns(host::StandardStream::kInput) != 77) {
          return "the input terminal's columns unknown";
        }
        // Two calls in a row show that the way to the terminal still works after its first use.
        for (const char* text : {"one", "two"}) {
          Outcome echoed = host.WriteInputTerminal(text, 3);
          if (!echoed.ok() || echoed.value != 3) return ErrorText("echo", echoed.error);
        }
        return "";
      },
      [&](pid_t) {
        LetGo();
        EXPECT_EQ(ReadSome(master_, 6), "onetwo");
      });
  EXPECT_TRUE(ChildPassed(end));
}

// A read-only terminal on standard input in a process with no controlling terminal: the
// echo has nowhere to go, and the failure stands for the rest of the run, without the
// terminal being sought again at every key (even once the process has one).
TEST_F(PosixHostTerminal, EchoWithoutAControllingTerminalFailsOnce) {
  ChildEnd end = RunInChild(
      [&]() -> std::string {
        ::close(master_);
        ::close(to_child_[1]);
        ::close(to_parent_[0]);
        if (::setsid() < 0) return ErrorText("setsid", errno);
        const int input = ::open(::ttyname(slave_), O_RDONLY | O_NOCTTY);
        if (input < 0) return ErrorText("open slave", errno);
        ::dup2(input, 0);
        Host& host = RealHost();
        const Outcome first = host.WriteInputTerminal("one", 3);
        if (first.ok()) return "echoed with no terminal to echo to";
        if (::ioctl(slave_, TIOCSCTTY, 0) != 0) return ErrorText("TIOCSCTTY", errno);
        const Outcome second = host.WriteInputTerminal("two", 3);
        if (second.ok()) return "the terminal was sought again";
        if (second.error != first.error) return ErrorText("second echo", second.error);
        Send(to_parent_[1], 'D');
        return "";
      },
      [&](pid_t) {
        LetGo();
        ASSERT_TRUE(Await(to_parent_[0], 'D'));
        EXPECT_EQ(ReadSome(master_, 1, 200), "") << "an echo reached the terminal";
      });
  EXPECT_TRUE(ChildPassed(end));
}

TEST(PosixHostConsole, NoTerminalAtAll) {
  EXPECT_TRUE(ChildPassed(RunInChild([]() -> std::string {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    Host& host = RealHost();
    if (host.IsTerminal(host::StandardStream::kInput)) return "input taken for a terminal";
    // Raw mode has to refuse a character device that is no terminal; the restore that follows then
    // has no settings saved and must do no harm.
    if (host.EnterRawMode()) return "raw mode on /dev/null";
    host.RestoreTerminal();
    char byte;
    // /dev/null is at its end from the start, so the read succeeds with a count of 0 instead of
    // failing for lack of a terminal.
    Outcome got = host.ReadStandardInput(&byte, 1);
    if (!got.ok() || got.value != 0) return "reading /dev/null should give the end";
    return "";
  })));
}

}  // namespace
}  // namespace morlack::testing
