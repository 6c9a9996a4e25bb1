// A host for tests: file calls go to a back end (by default the real host, on a test's
// temporary folder), but any one of them can be made to fail with a chosen errno; an
// observer sees every file call; the console is in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace morlack::testing {

enum class CallKind {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kSpace,  // ReserveSpace and ReleaseSpace
  kStat,   // Stat, StatPath and StatEntry
  kClose,
  kDelete,
  kRename,
  kListDirectory,
  kCurrentDirectory,  // also FindNameStart for a relative name, and OpenRunFolder
  kDuplicate,
  kCount  // the number of kinds
};

const char* CallKindName(CallKind kind);

// One file call as the observer sees it, after it was made.
struct FileCall {
  CallKind kind;
  int number = 0;    // the how-many-th call of its kind, counting from 1
  std::string path;  // the path named, or for a handle the path it was opened with
  // The access a handle was opened with, for opens and handle calls.
  std::optional<host::Access> access;
  bool faulted = false;  // a planned fault was met by this call
};

class FaultHost : public host::Host {
 public:
  // File calls go to the machine's real host, or to files, whose console is not used.
  FaultHost();
  explicit FaultHost(host::Host& files);

  // The nth call of this kind (counting from 1) fails with error; with persistent set,
  // every later call of the kind fails too.
  void FailCall(CallKind kind, int nth, int error, bool persistent = false);
  // The nth call of this kind (counting from 1) on the file named name fails with error:
  // calls on a path whose last component is name, and on handles opened with such a path.
  // Calls on other paths leave the count alone, so the fault does not move with the status
  // queries and listings of folders that the timing of a run may add. With persistent
  // set, every later call of the kind on that file fails too.
  void FailCallOnFile(CallKind kind, const std::string& name, int nth, int error,
                      bool persistent = false);
  // Calls made so far of a kind, and whether a planned fault has been met.
  int Count(CallKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  // Calls made so far of a kind on the file named name, counted as FailCallOnFile counts
  // them: a lookup's own calls on the folders above the file leave this alone.
  int CountOnFile(CallKind kind, const std::string& name) const;
  bool FaultMet() const { return fault_met_; }
  // Called after every file call.
  std::function<void(const FileCall&)> observer;
  // When set, the wall clock stands still at this time (nanoseconds since 1970).
  std::optional<std::int64_t> clock_ns;
  // StatPath reports no file times, as if the file system kept none: with the clock held
  // ahead, a folder's entries then look unchanged whatever happens to them.
  bool hide_times = false;
  // When set, StatPath reports this as every file's modification and status-change time,
  // as if every change fell in one tick of the file system's clock.
  std::optional<std::int64_t> frozen_times_ns;
  // When set, StatPath reports this as the size of every folder, as if each held that many
  // bytes of entries: a lookup then takes even a small folder for a large one.
  std::optional<std::uint64_t> folder_size;

  // The console: what the program wrote to standard output, to standard error and to the
  // input terminal, and the bytes its standard input will give.
  std::string standard_output;
  int standard_output_writes = 0;
  std::string standard_error;
  std::string terminal_echo;
  std::string standard_input;
  // How the reads of standard input go, in turn: each gives at most this many bytes (0: an
  // empty read, as a cooked terminal's end-of-file key gives) or, as kFailedRead, fails with
  // EIO. Reads past the list give as many bytes as they ask for.
  static constexpr std::size_t kFailedRead = static_cast<std::size_t>(-1);
  std::vector<std::size_t> input_reads;
  // The bytes of standard input no read has taken.
  std::size_t InputLeft() const { return standard_input.size() - input_position_; }
  bool input_terminal = false;
  bool output_terminal = false;
  int columns = 0;
  // The file standard output stands for, when set; otherwise it is no file at all.
  std::optional<host::FileInfo> output_file;
  // What LockFolder answers, and the folders it was asked for (the run's folder, "", by
  // the current directory's path).
  int lock_error = 0;
  std::vector<std::string> locked_folders;

  // A call of kind kOpen, then the opened file's status as a call of kind kStat (through
  // Stat, as the real hosts ask it of the opened file): when that fails, the file is closed
  // again without a call of kind kClose, and the open fails.
  host::Outcome Open(const std::string& path, host::OpenOptions options,
                     host::FileInfo* info) override;
  host::Outcome Read(int handle, void* buffer, std::size_t count) override;
  host::Outcome Write(int handle, const void* data, std::size_t count) override;
  host::Outcome Seek(int handle, std::uint64_t offset) override;
  host::Outcome Truncate(int handle) override;
  host::Outcome ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) override;
  host::Outcome ReleaseSpace(int handle) override;
  host::Outcome Stat(int handle, host::FileInfo* info) override;
  host::Outcome StatPath(const std::string& path, host::FileInfo* info) override;
  host::Outcome StatEntry(const std::string& path, host::FileInfo* info) override;
  host::Outcome Close(int handle) override;
  host::Outcome Duplicate(int handle) override;
  host::Outcome Delete(const std::string& path) override;
  host::Outcome DeleteIfSame(const std::string& path, host::FileIdentity expected) override;
  host::Outcome Rename(const std::string& from, const std::string& to) override;
  host::Outcome ListDirectory(const std::string& path, const host::NameSink& take) override;
  host::Outcome CurrentDirectory(std::string* path) override;
  // A call of kind kCurrentDirectory.
  host::Outcome OpenRunFolder() override;
  host::Outcome FindNameStart(char drive, bool relative, host::NameStart* start) override;
  bool FileSystemIgnoresCase() override { return files_.FileSystemIgnoresCase(); }
  bool IsReservedDeviceName(std::string_view component) override {
    return files_.IsReservedDeviceName(component);
  }
  // The folder lock is not a file call: it never reaches the back end (a real lock would
  // stay held for the rest of the test process) and answers lock_error.
  host::Outcome LockFolder(const std::string& path) override;
  std::int64_t ClockNanoseconds() override {
    return clock_ns ? *clock_ns : files_.ClockNanoseconds();
  }

  bool IsTerminal(host::StandardStream stream) override;
  int TerminalColumns(host::StandardStream) override { return columns; }
  host::Outcome StatStandardOutput(host::FileInfo* info) override;
  host::Outcome WriteStandardOutput(const void* data, std::size_t count) override;
  // Each line is kept in standard_error with an LF after it (and before it for a fresh
  // row), as the POSIX host writes it.
  void WriteDiagnostic(std::string_view line, bool fresh_row) override;
  host::Outcome ReadStandardInput(void* buffer, std::size_t count) override;
  host::Outcome WriteInputTerminal(const void* data, std::size_t count) override;
  bool EnterRawMode() override { return input_terminal; }
  void RestoreTerminal() override {}
  void DiscardTypeAhead() override {}
  bool WaitForInput(int) override { return input_position_ < standard_input.size(); }
  void Pause(int) override {}
  void PrepareProcess(const host::OutsideEndLines&) override {}
  void CatchInterrupts(bool) override {}
  bool InterruptArrived() override { return false; }

 private:
  // Counts the call on path; true (with *error set) when it is to fail.
  bool Planned(CallKind kind, const std::string& path, int* error);
  // Counts the call, fails it as planned or else makes it, and shows it to the observer.
  host::Outcome Call(CallKind kind, const std::string& path, std::optional<host::Access> access,
                     const std::function<host::Outcome()>& make);
  host::Outcome HandleCall(CallKind kind, int handle, const std::function<host::Outcome()>& make);

  struct Opened {
    std::string path;
    std::optional<host::Access> access;
  };
  struct Plan {
    int nth = 0;  // 0: no fault planned
    int error = 0;
    bool persistent = false;
    std::string file;  // when set, only calls on this file count towards nth
    int on_file = 0;   // the calls of the kind on it so far
  };

  host::Host& files_;
  std::map<int, Opened> opened_;
  std::array<int, static_cast<std::size_t>(CallKind::kCount)> counts_{};
  // The calls of each kind by the last component of the path they were made on.
  std::map<std::string, std::array<int, static_cast<std::size_t>(CallKind::kCount)>> on_files_;
  std::array<Plan, static_cast<std::size_t>(CallKind::kCount)> plans_{};
  bool fault_met_ = false;
  bool faulted_ = false;  // the call being made meets a planned fault
  std::size_t input_position_ = 0;
  std::size_t input_reads_made_ = 0;
};

}  // namespace morlack::testing
