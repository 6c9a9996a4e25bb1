// The one door to the operating system. Everything the program does to files, to the
// console and to its own process goes through a Host, so that tests can put a host in
// its place that fails any single call (see tests/helpers/fault_host.h).
//
// Calls report a host code: an errno value, or one of error_codes.h, on every system; turning
// it into one of the program's error numbers is the business of errno_map.h. The host is the
// one place that retries: a call broken off by the system is repeated, and a transfer that
// moved only part of its bytes goes on with the rest, so callers never see EINTR or a short
// write. The one exception is ReadStandardInput while interrupts are caught, where EINTR is
// news.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morlack::host {

// The result of a host call: a value on success (bytes moved, a handle, a position),
// or the host code of its failure in `error`. error == 0 means success.
struct Outcome {
  std::int64_t value = 0;
  int error = 0;

  bool ok() const { return error == 0; }
  static Outcome Success(std::int64_t v = 0) { return {v, 0}; }
  static Outcome Failure(int e) { return {-1, e}; }
};

enum class Access { kRead, kWrite };

struct OpenOptions {
  Access access = Access::kRead;
  // Create the file, which must not exist yet: any entry at the name, a symbolic link
  // included (even one that points nowhere), fails with EEXIST, so the open never writes
  // through a link and tells the caller for certain that this run created the file.
  bool create_new = false;
};

// Which file a status describes: two statuses with the same identity describe one file,
// whatever names lead to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// kLink only comes from StatEntry: the other calls follow links to what they name.
enum class FileKind { kRegular, kDirectory, kCharacterDevice, kLink, kOther };

struct FileInfo {
  FileKind kind = FileKind::kOther;
  std::uint64_t device = 0;  // with inode: the identity of the file
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool has_write_bit = false;  // any of the owner, group or other write bits is set
  // When the content and when the status last changed, in nanoseconds since 1970 on the
  // clock of ClockNanoseconds (0 when the host keeps no times).
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  FileIdentity identity() const { return {device, inode}; }
};

// Takes the names of a folder one at a time, as ListDirectory finds them, so that a large
// folder's names are held once, in the form their taker keeps them in. A function, not a
// class with a virtual call: the undefined-behaviour sanitizer's first check of a virtual
// call needs two free descriptors, which a listing under a low descriptor limit may not have.
using NameSink = std::function<void(std::string_view name)>;

enum class StandardStream { kInput, kOutput };

// The longest diagnostic line a host writes, its line end left out.
inline constexpr std::size_t kDiagnosticLineBytes = 16 * 1024;

// The diagnostic line for each way the system, or the user through it, ends a run from
// outside (see PrepareProcess), in the program's own words; the host keeps a copy of each.
struct OutsideEndLines {
  std::string_view interrupted;  // an interrupt: Ctrl-C; on Windows Ctrl-C and Ctrl-Break
  std::string_view quit;         // a request to quit: Ctrl-\ at a terminal
  std::string_view terminated;   // a request to end; on Windows log-off and shut-down
  std::string_view hung_up;      // the terminal gone; on Windows the console closed
};
// The room a host keeps for each of those lines; a longer one is cut.
inline constexpr std::size_t kOutsideEndLineBytes = 128;

// Where the names of one drive start: the host path of its root ("/" on POSIX, "C:/" on
// Windows), and the folders between that root and the drive's current folder, "/" between
// them ("home/user"; empty at the root).
struct NameStart {
  std::string root;
  std::string current;
};

class Host {
 public:
  virtual ~Host() = default;

  // --- Files. A path is absolute, or relative to the run's folder (OpenRunFolder): the
  // empty path is that folder itself. Handles are small non-negative integers.
  // Opens the file at path and gives the opened file's own status in *info, as Stat would:
  // what the handle reaches, whatever stands at the path by then. When that status cannot
  // be had, the file is closed again and the open fails with the status query's error (a
  // file that a create_new open made is removed again).
  virtual Outcome Open(const std::string& path, OpenOptions options, FileInfo* info) = 0;
  // Reads count bytes at the handle's position, fewer only where the file ends (0 at
  // the end).
  virtual Outcome Read(int handle, void* buffer, std::size_t count) = 0;
  // Writes all count bytes at the handle's position, or fails.
  virtual Outcome Write(int handle, const void* data, std::size_t count) = 0;
  // Moves the position to offset bytes from the start of the file.
  virtual Outcome Seek(int handle, std::uint64_t offset) = 0;
  // Cuts the file to length 0 (the position is not moved).
  virtual Outcome Truncate(int handle) = 0;
  // Sets disk space aside for the bytes from offset to offset + length without changing
  // the file's length, so that writes there need not find blocks one page at a time.
  // Space set aside past the file's end stays taken until ReleaseSpace, or until the
  // system ends the run from outside (see PrepareProcess), which gives it back too. On a
  // file system that keeps its files in memory, where setting space aside costs more time
  // than it saves, nothing is set aside: EOPNOTSUPP.
  virtual Outcome ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) = 0;
  // Gives back the space set aside past the file's end (the file keeps its length).
  virtual Outcome ReleaseSpace(int handle) = 0;
  virtual Outcome Stat(int handle, FileInfo* info) = 0;
  // Follows symbolic links; ENOENT when nothing is there.
  virtual Outcome StatPath(const std::string& path, FileInfo* info) = 0;
  // The entry at path itself: a symbolic link at the end of the path is described as kLink
  // (its own identity, has_write_bit set), not followed; ENOENT when no entry is there.
  // Needs only search permission on the folders of the path, like StatPath.
  virtual Outcome StatEntry(const std::string& path, FileInfo* info) = 0;
  virtual Outcome Close(int handle) = 0;
  // A second handle on the file a handle has open; each is closed on its own.
  virtual Outcome Duplicate(int handle) = 0;
  // Removes the entry at path: a symbolic link is removed itself, never what it names; a
  // file with other hard links keeps them.
  virtual Outcome Delete(const std::string& path) = 0;
  // Delete, but only while the entry at path is still the file expected (a link is its own
  // file, as StatEntry tells it): kErrorReplaced when another file stands there now, and it
  // is left as it is.
  virtual Outcome DeleteIfSame(const std::string& path, FileIdentity expected) = 0;
  // Puts the entry at from in the place of the one at to, in one step: a file or link at
  // to is replaced (a link itself, never what it names), so that whoever opens to finds the
  // old file or the new one, never neither. Both paths lie on one file system.
  virtual Outcome Rename(const std::string& from, const std::string& to) = 0;
  // Hands the names in a directory to take, without "." and "..", in no particular order.
  // A listing that fails may have handed some of them over.
  virtual Outcome ListDirectory(const std::string& path, const NameSink& take) = 0;
  // The absolute path of the current directory.
  virtual Outcome CurrentDirectory(std::string* path) = 0;
  // Takes the current directory as the run's folder, in place of any before: relative paths
  // reach their files from this folder itself from now on, not from its name, so a rename
  // or a replacement of the folder, or a path deeper than the system's path limit, cannot
  // move them elsewhere. Until it is called, relative paths start from the current
  // directory. ENOENT and the like when the folder cannot be reached.
  virtual Outcome OpenRunFolder() = 0;
  // Takes an exclusive lock on the folder at path (the empty path: the run's folder) for
  // this process and keeps it until the process ends, however it ends (a kill included: the system
  // drops the lock with the process); it is never released before, so call it once per folder. The
  // lock only meets other processes that ask for the same lock on the same folder; it keeps no one
  // from using the folder's files. Fails without waiting: EWOULDBLOCK when another process holds
  // the lock; any other error means this folder cannot be locked here (it may not be opened,
  // or its file system has no such locks), and nothing is held.
  virtual Outcome LockFolder(const std::string& path) = 0;
  // The wall clock that file times are stamped from, in nanoseconds since 1970.
  virtual std::int64_t ClockNanoseconds() = 0;

  // --- Names: what the name rules above ask of the system, so that they need not know it.
  // Where a name starts: drive is the upper-case letter of a name that began with "X:", or
  // 0 for the drive of the current directory. When relative is false only the root is
  // needed. ENODEV: there is no such drive. A system without drives has the one drive C.
  // A host whose relative paths start from the run's folder may answer an empty root and
  // current directory for a relative name: its names then stay relative.
  virtual Outcome FindNameStart(char drive, bool relative, NameStart* start) = 0;
  // True when the file system itself matches names ignoring letter case: a name then goes
  // to it as given. Otherwise each component is found by listing the folder that holds it.
  virtual bool FileSystemIgnoresCase() = 0;
  // True when the system reserves this last component of a name for a device, in every
  // folder.
  virtual bool IsReservedDeviceName(std::string_view component) = 0;

  // --- Console. Settled once at start: which standard streams are terminals.
  virtual bool IsTerminal(StandardStream stream) = 0;
  // The column count of the terminal on the stream (on standard input: where typed keys
  // are echoed); 0 when unknown.
  virtual int TerminalColumns(StandardStream stream) = 0;
  // What standard output is, as Stat describes a file (no path is involved), so that a
  // file can be told to be the one standard output writes to.
  virtual Outcome StatStandardOutput(FileInfo* info) = 0;
  // Writes all count bytes, or fails.
  virtual Outcome WriteStandardOutput(const void* data, std::size_t count) = 0;
  // Writes one line to standard error, ended by the system's line end, in one write: the
  // diagnostic of a run that did not succeed, or a warning. With fresh_row a line end goes before
  // it too, for a terminal where the console has left its row open. A line longer than
  // kDiagnosticLineBytes is cut. Nothing is allocated, and a failure is ignored: the console
  // has the report.
  virtual void WriteDiagnostic(std::string_view line, bool fresh_row = false) = 0;
  // One read of standard input: the bytes at hand, at most count, waiting until at least
  // one byte is there (also when the input was left non-blocking) or the input ends.
  // EINTR when an interrupt arrived while interrupts are being caught (CatchInterrupts).
  virtual Outcome ReadStandardInput(void* buffer, std::size_t count) = 0;
  // Writes all count bytes to the terminal on standard input, or fails: the echo of
  // typed keys, which belongs on that terminal even when standard output is redirected.
  virtual Outcome WriteInputTerminal(const void* data, std::size_t count) = 0;
  // Raw mode on the input terminal: no line discipline, no echo, no signal keys.
  // The settings in force before are restored by RestoreTerminal; both are idempotent.
  // While raw mode is in force the terminal is never left raw by the program's end or
  // stop: when the system ends the program from outside (a termination request, a hang-up
  // of the terminal, a timer), the settings are restored first and the program then ends
  // the way it would have (on POSIX: by that same signal); when job control stops it, they
  // are restored before it stops, and raw mode is taken again when it continues.
  virtual bool EnterRawMode() = 0;
  virtual void RestoreTerminal() = 0;
  // Drops every byte typed ahead on the input terminal.
  virtual void DiscardTypeAhead() = 0;
  // True when standard input has a byte to read within the time given.
  virtual bool WaitForInput(int milliseconds) = 0;
  virtual void Pause(int milliseconds) = 0;

  // --- Process.
  // Run once at start. A standard stream that the run was started without gets a stand-in
  // that reads nothing and takes every write, so that the console always has a stream there
  // and never a file the run opens.
  // A write that the system refuses (to a pipe nobody reads, past the largest file a process
  // may write) fails as a call, with its code, rather than ending the run. From then on each
  // end of a run from outside (an interrupt, a request to quit or to end, the terminal gone;
  // on Windows Ctrl-C, Ctrl-Break and the close of the console, log-off and shut-down) ends
  // the run at once: the space set aside past the ends of files is given back, the terminal
  // is restored when it is raw, the end's line from lines goes to standard error (on a row
  // of its own when that is a terminal) in the one write of WriteDiagnostic, and the program
  // ends the way that end would have ended it without this handling, so that its parent
  // sees how it ended. What the channels hold in memory is not written: the files keep what
  // was written to them before. An end that the run was started to ignore (nohup, a job
  // started in the background) stays ignored.
  virtual void PrepareProcess(const OutsideEndLines& lines) = 0;
  // While on, an interrupt (Ctrl-C; on Windows Ctrl-C and Ctrl-Break) makes a pending
  // ReadStandardInput fail with EINTR and is remembered for InterruptArrived, instead of
  // ending the run; while off, it is handled as PrepareProcess set it.
  virtual void CatchInterrupts(bool on) = 0;
  virtual bool InterruptArrived() = 0;
};

// The host of the machine the program runs on.
Host& RealHost();

// The program's arguments, the program's own name left out. Where the system hands a
// program its command line as one string, it is taken from there; argv serves elsewhere.
// The system's own way of asking for the usage is handed on as --help: on Windows, "/?"
// as the only argument (elsewhere "/?" is an argument like any other).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The line end of the text this system's programs write for people: LF on POSIX, CR LF on
// Windows.
std::string_view TextLineEnd();

// The length of one component of a name as the file systems of this system count it against
// their limit on it: in bytes on POSIX, in UTF-16 units on Windows (where a component that is
// not UTF-8, which the system cannot be given, counts its bytes).
std::size_t NameComponentLength(std::string_view component);

}  // namespace morlack::host
