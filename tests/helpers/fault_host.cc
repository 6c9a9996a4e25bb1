// The test host that fails chosen calls (fault_host.h).
#include "helpers/fault_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace morlack::testing {

// Passes file operations on to another host while counting them by kind and by file name, and
// makes a chosen one fail instead. A test sets a plan per kind of call; handle operations go
// through HandleCall, which looks up the handle's path, and then, like path operations, through
// Call, which asks Planned whether to fail and reports to the observer. Open fills the table of
// handles that the later lookups rely on, and Close empties it. The standard streams and folder
// locks are played from plain fields instead, outside the counts and plans.
const char* CallKindName(CallKind kind) {
  // Indexed by the enumerator's value, so the names must stand in the order of CallKind.
  static constexpr const char* kNames[] = {
      "open",  "read",   "write",  "seek",           "truncate",          "space",    "stat",
      "close", "delete", "rename", "list-directory", "current-directory", "duplicate"};
  return kNames[static_cast<std::size_t>(kind)];
}

FaultHost::FaultHost() : FaultHost(host::RealHost()) {}

FaultHost::FaultHost(host::Host& files) : files_(files) {}

// Each kind holds one plan, so a second call for the same kind, here or in FailCallOnFile,
// replaces the first. nth is compared with the count of all calls of that kind, including those
// made before the plan: after two reads, nth 3 fails the very next read, while nth 2 fails nothing
// unless persistent.
void FaultHost::FailCall(CallKind kind, int nth, int error, bool persistent) {
  Plan plan;
  plan.nth = nth;
  plan.error = error;
  plan.persistent = persistent;
  plans_[static_cast<std::size_t>(kind)] = plan;
}

// Here nth counts only calls on the named file made after this plan is set, since a fresh Plan
// starts its own on_file count. The name is compared with a path's last component, so one with a
// folder in it never matches, and an empty name makes the plan behave as FailCall's.
void FaultHost::FailCallOnFile(CallKind kind, const std::string& name, int nth, int error,
                               bool persistent) {
  Plan plan;
  plan.nth = nth;
  plan.error = error;
  plan.persistent = persistent;
  plan.file = name;
  plans_[static_cast<std::size_t>(kind)] = plan;
}

// Counts attempts, failed ones included, under the last component of the path: files of the same
// name in different folders share one count.
int FaultHost::CountOnFile(CallKind kind, const std::string& name) const {
  const auto found = on_files_.find(name);
  return found == on_files_.end() ? 0 : found->second[static_cast<std::size_t>(kind)];
}

// Decides whether this call fails, and sets *error only when it does. The counts go up before any
// plan is looked at, so calls made with no plan set are counted too.
bool FaultHost::Planned(CallKind kind, const std::string& path, int* error) {
  const std::size_t k = static_cast<std::size_t>(kind);
  int n = ++counts_[k];
  const std::string file = std::filesystem::path(path).filename().string();
  ++on_files_[file][k];
  Plan& plan = plans_[k];
  // An nth of 0 means that no fault is planned for this kind.
  if (plan.nth == 0) return false;
  if (!plan.file.empty()) {
    if (file != plan.file) return false;
    n = ++plan.on_file;
  }
  // With nth 2, a plain plan fails call 2 alone; a persistent one fails calls 2, 3, 4 and so on.
  if (n == plan.nth || (plan.persistent && n > plan.nth)) {
    fault_met_ = true;
    *error = plan.error;
    return true;
  }
  return false;
}

// A faulted call never runs make, so the underlying host is left untouched. The observer is told
// after the outcome is known, for faulted calls as well. faulted_ keeps the answer for the latest
// call only, which Close reads right after its own.
host::Outcome FaultHost::Call(CallKind kind, const std::string& path,
                              std::optional<host::Access> access,
                              const std::function<host::Outcome()>& make) {
  int error = 0;
  faulted_ = Planned(kind, path, &error);
  const host::Outcome outcome = faulted_ ? host::Outcome::Failure(error) : make();
  if (observer) observer(FileCall{kind, Count(kind), path, access, faulted_});
  return outcome;
}

host::Outcome FaultHost::HandleCall(CallKind kind, int handle,
                                    const std::function<host::Outcome()>& make) {
  const auto it = opened_.find(handle);
  // A handle that was not recorded is still counted by kind, but under an empty path, so a plan
  // for a named file passes it by.
  if (it == opened_.end()) return Call(kind, "", std::nullopt, make);
  return Call(kind, it->second.path, it->second.access, make);
}

host::Outcome FaultHost::Open(const std::string& path, host::OpenOptions options,
                              host::FileInfo* info) {
  const host::Outcome outcome =
      Call(CallKind::kOpen, path, options.access, [&] { return files_.Open(path, options, info); });
  if (!outcome.ok()) return outcome;
  const int handle = static_cast<int>(outcome.value);
  // Recorded before the Stat below, which finds the path through this table; otherwise a stat
  // fault planned for this file would not match.
  opened_[handle] = Opened{path, options.access};
  // Goes through the counted Stat, so each successful open also adds one stat call for the file,
  // and a planned stat fault can make the open itself fail.
  const host::Outcome status = Stat(handle, info);
  if (status.ok()) return outcome;
  // Undone on the underlying host directly, so that the cleanup is neither counted nor open to a
  // planned fault.
  files_.Close(handle);
  opened_.erase(handle);
  if (options.create_new) files_.Delete(path);  // as the real hosts leave no file they made
  return status;
}

host::Outcome FaultHost::Read(int handle, void* buffer, std::size_t count) {
  return HandleCall(CallKind::kRead, handle, [&] { return files_.Read(handle, buffer, count); });
}

host::Outcome FaultHost::Write(int handle, const void* data, std::size_t count) {
  return HandleCall(CallKind::kWrite, handle, [&] { return files_.Write(handle, data, count); });
}

host::Outcome FaultHost::Seek(int handle, std::uint64_t offset) {
  return HandleCall(CallKind::kSeek, handle, [&] { return files_.Seek(handle, offset); });
}

host::Outcome FaultHost::Truncate(int handle) {
  return HandleCall(CallKind::kTruncate, handle, [&] { return files_.Truncate(handle); });
}

// Shares one count with ReleaseSpace: after one reservation, a release is call 2 of the kind.
host::Outcome FaultHost::ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) {
  return HandleCall(CallKind::kSpace, handle,
                    [&] { return files_.ReserveSpace(handle, offset, length); });
}

host::Outcome FaultHost::ReleaseSpace(int handle) {
  return HandleCall(CallKind::kSpace, handle, [&] { return files_.ReleaseSpace(handle); });
}

host::Outcome FaultHost::Stat(int handle, host::FileInfo* info) {
  return HandleCall(CallKind::kStat, handle, [&] { return files_.Stat(handle, info); });
}

host::Outcome FaultHost::StatPath(const std::string& path, host::FileInfo* info) {
  return Call(CallKind::kStat, path, std::nullopt, [&] {
    // The changes are made inside the call, so a faulted stat leaves *info alone. Frozen times are
    // applied after hidden ones and win when both are set. Stat and StatEntry report what the
    // underlying host gives.
    const host::Outcome got = files_.StatPath(path, info);
    if (hide_times) info->modified_ns = info->changed_ns = 0;
    if (frozen_times_ns) info->modified_ns = info->changed_ns = *frozen_times_ns;
    if (folder_size && info->kind == host::FileKind::kDirectory) info->size = *folder_size;
    return got;
  });
}

host::Outcome FaultHost::StatEntry(const std::string& path, host::FileInfo* info) {
  return Call(CallKind::kStat, path, std::nullopt, [&] { return files_.StatEntry(path, info); });
}

host::Outcome FaultHost::Close(int handle) {
  const host::Outcome outcome =
      HandleCall(CallKind::kClose, handle, [&] { return files_.Close(handle); });
  if (faulted_) files_.Close(handle);  // a failing close still releases the handle, as on Linux
  // Dropped whatever the outcome, because the underlying host may give the same number to a later
  // file. It comes after the call, which still needs the path.
  opened_.erase(handle);
  return outcome;
}

host::Outcome FaultHost::Duplicate(int handle) {
  const host::Outcome copy =
      HandleCall(CallKind::kDuplicate, handle, [&] { return files_.Duplicate(handle); });
  // Recorded without an access: the program only holds a duplicate, it moves no bytes.
  const auto original = opened_.find(handle);
  // The copy keeps the original's path, so closing it counts as another close of the same file.
  if (copy.ok() && original != opened_.end()) {
    opened_.emplace(static_cast<int>(copy.value), Opened{original->second.path, std::nullopt});
  }
  return copy;
}

host::Outcome FaultHost::Delete(const std::string& path) {
  return Call(CallKind::kDelete, path, std::nullopt, [&] { return files_.Delete(path); });
}

// Counts as a delete like Delete itself, so one plan covers both ways of removing a file.
host::Outcome FaultHost::DeleteIfSame(const std::string& path, host::FileIdentity expected) {
  return Call(CallKind::kDelete, path, std::nullopt,
              [&] { return files_.DeleteIfSame(path, expected); });
}

// The observer sees the path renamed to.
host::Outcome FaultHost::Rename(const std::string& from, const std::string& to) {
  // A plan for a named file therefore matches the new name, not the old one.
  return Call(CallKind::kRename, to, std::nullopt, [&] { return files_.Rename(from, to); });
}

host::Outcome FaultHost::ListDirectory(const std::string& path, const host::NameSink& take) {
  return Call(CallKind::kListDirectory, path, std::nullopt,
              [&] { return files_.ListDirectory(path, take); });
}

host::Outcome FaultHost::CurrentDirectory(std::string* path) {
  // No path is involved, so only a plan without a file name can fail this, as with the other calls
  // of this kind.
  return Call(CallKind::kCurrentDirectory, "", std::nullopt,
              [&] { return files_.CurrentDirectory(path); });
}

host::Outcome FaultHost::OpenRunFolder() {
  return Call(CallKind::kCurrentDirectory, "", std::nullopt,
              [&] { return files_.OpenRunFolder(); });
}

host::Outcome FaultHost::FindNameStart(char drive, bool relative, host::NameStart* start) {
  // Only a relative name needs the current directory, and only then can that fail.
  if (!relative) return files_.FindNameStart(drive, relative, start);
  return Call(CallKind::kCurrentDirectory, "", std::nullopt,
              [&] { return files_.FindNameStart(drive, relative, start); });
}

// Takes no lock: it notes the folder and answers by lock_error, so a refused attempt is listed
// too. An empty path is noted as the current directory, or as "." if that cannot be found; the
// lookup goes straight to the underlying host and is not counted.
host::Outcome FaultHost::LockFolder(const std::string& path) {
  std::string folder = path;
  if (folder.empty() && !files_.CurrentDirectory(&folder).ok()) folder.assign(1, '.');
  locked_folders.push_back(folder);
  return lock_error == 0 ? host::Outcome::Success() : host::Outcome::Failure(lock_error);
}

host::Outcome FaultHost::StatStandardOutput(host::FileInfo* info) {
  // Without an output_file set by the test, standard output has no file information to give.
  if (!output_file) return host::Outcome::Failure(ENOTSUP);
  *info = *output_file;
  return host::Outcome::Success();
}

bool FaultHost::IsTerminal(host::StandardStream stream) {
  // Any stream other than input answers by output_terminal.
  return stream == host::StandardStream::kInput ? input_terminal : output_terminal;
}

host::Outcome FaultHost::WriteStandardOutput(const void* data, std::size_t count) {
  standard_output.append(static_cast<const char*>(data), count);
  ++standard_output_writes;
  return host::Outcome::Success(static_cast<std::int64_t>(count));
}

void FaultHost::WriteDiagnostic(std::string_view line, bool fresh_row) {
  // The extra line end closes a row that the console left open, so the diagnostic starts on its
  // own row.
  if (fresh_row) standard_error.push_back('\n');
  standard_error.append(line);
  standard_error.push_back('\n');
}

// Each entry of input_reads caps one read, and once they run out only count does. With input
// "abcdef", input_reads {2} and a count of 4, the reads give "ab", "cdef" and then 0 bytes, the
// end of input.
host::Outcome FaultHost::ReadStandardInput(void* buffer, std::size_t count) {
  std::size_t most = count;
  if (input_reads_made_ < input_reads.size()) most = input_reads[input_reads_made_];
  ++input_reads_made_;
  // A failed read uses up its entry but no input, so the next read goes on from the same byte.
  if (most == kFailedRead) return host::Outcome::Failure(EIO);
  const std::size_t n = std::min({count, most, standard_input.size() - input_position_});
  std::memcpy(buffer, standard_input.data() + input_position_, n);
  input_position_ += n;
  return host::Outcome::Success(static_cast<std::int64_t>(n));
}

host::Outcome FaultHost::WriteInputTerminal(const void* data, std::size_t count) {
  terminal_echo.append(static_cast<const char*>(data), count);
  return host::Outcome::Success(static_cast<std::int64_t>(count));
}

}  // namespace morlack::testing
