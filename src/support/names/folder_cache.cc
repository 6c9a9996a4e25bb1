// The folders one run has read (folder_cache.h).
#include "support/names/folder_cache.h"

#include <algorithm>
#include <cstdint>

#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

// File systems stamp times from a clock that advances in ticks of up to 10 ms, and some
// keep only whole seconds (FAT: two). A read is trusted only when it began this much
// later than the folder's last change.
constexpr std::int64_t kTickMargin = 20'000'000;
constexpr std::int64_t kWholeSecondMargin = 2'000'000'000 + kTickMargin;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kForever = INT64_MAX;

// What asking for one spelling of a name costs, in bytes of a folder's read: a status query
// of a name that is not there takes about as long as reading 100 bytes of a folder from the
// cache (ext4, tmpfs), and several times as long when the system meets the name for the first
// time.
constexpr std::uint64_t kFolderBytesPerSpelling = 256;
// A folder smaller than this (some 2,000 entries) is read in well under a millisecond: it
// is always read, and its entries serve every later lookup.
constexpr std::uint64_t kSmallestFolderToSpell = 64 * 1024;
// A name with more letters than this has too many spellings to ask for.
constexpr int kMostLettersToSpell = 16;
// The folder's open, which asks whether it may be listed, counted as spellings asked.
constexpr std::uint64_t kFolderOpenInSpellings = 4;

bool WholeSeconds(const host::FileInfo& info) {
  return info.modified_ns % kNanosecondsPerSecond == 0 &&
         info.changed_ns % kNanosecondsPerSecond == 0;
}

}  // namespace

bool FolderCache::SameFolder(const host::FileInfo& seen, const host::FileInfo& now) {
  return seen.device == now.device && seen.inode == now.inode &&
         now.kind == host::FileKind::kDirectory;
}

bool FolderCache::Unchanged(const host::FileInfo& seen, const host::FileInfo& now) {
  return SameFolder(seen, now) && seen.modified_ns == now.modified_ns &&
         seen.changed_ns == now.changed_ns;
}

bool FolderCache::ReadAfterChange(const host::FileInfo& seen, std::int64_t read_at) {
  const std::int64_t last = std::max(seen.modified_ns, seen.changed_ns);
  return read_at - last > (WholeSeconds(seen) ? kWholeSecondMargin : kTickMargin);
}

bool FolderCache::LastChangeWasOwn(const Folder& folder, const host::FileInfo& now) {
  return folder.changed_by_run && Unchanged(folder.after_own_change, now);
}

bool FolderCache::Usable(host::Host& host, const Folder& folder, const host::FileInfo& now) {
  return folder.trusted && Unchanged(folder.seen, now) &&
         (folder.trusted_until == kForever || host.ClockNanoseconds() <= folder.trusted_until);
}

FolderCache::EntryPath FolderCache::EntryPathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  // The root keeps its "/". Folders are read and kept only where the file system tells
  // letter case apart, whose paths all start at "/" (a host with drives leaves case to its
  // file system); a ':' before a "/" belongs to a folder's name.
  const bool root = slash == 0;
  return {path.substr(0, root ? slash + 1 : slash), path.substr(slash + 1)};
}

int FolderCache::Read(host::Host& host, Folder& folder, const std::string& directory,
                      const host::FileInfo& now) {
  const std::int64_t read_at = host.ClockNanoseconds();
  folder.trusted = false;  // also when the listing fails or runs out of memory
  folder.entries.Clear();
  const host::Outcome listed = host.ListDirectory(
      directory, [&entries = folder.entries](std::string_view name) { entries.Take(name); });
  if (!listed.ok()) return listed.error;
  // A read soon after a change of the run's own serves as entries kept up with it would.
  folder.trusted = true;
  if (ReadAfterChange(now, read_at)) {
    folder.trusted_until = kForever;
  } else if (LastChangeWasOwn(folder, now)) {
    folder.trusted_until = folder.own_change_at + kTickMargin;
  } else {
    folder.trusted = false;
  }
  folder.seen = now;
  folder.entries.Index();
  return 0;
}

FolderCache::Matches FolderCache::FindEntries(host::Host& host, const std::string& directory,
                                              std::string_view name) {
  Matches matches;
  host::FileInfo now;
  const host::Outcome stat = host.StatPath(directory, &now);
  if (!stat.ok()) {
    folders_.erase(directory);
    matches.host_code = stat.error;
    return matches;
  }
  const auto known = folders_.find(directory);
  const bool usable = known != folders_.end() && Usable(host, known->second, now);
  if (!usable && AskSpellingsInstead(directory, now, name)) {
    matches.ask_spellings = true;
    return matches;
  }
  Folder& folder = usable ? known->second : folders_[directory];
  if (!usable) {
    matches.host_code = Read(host, folder, directory, now);
    if (matches.host_code != 0) {
      folders_.erase(directory);
      return matches;
    }
  }
  folder.entries.FindIgnoringCase(name, &matches.entries);
  std::sort(matches.entries.begin(), matches.entries.end());
  return matches;
}

bool FolderCache::AskSpellingsInstead(const std::string& directory, const host::FileInfo& now,
                                      std::string_view name) {
  if (now.size < kSmallestFolderToSpell) return false;
  const auto letters = std::count_if(name.begin(), name.end(), IsLetter);
  if (letters > kMostLettersToSpell) return false;
  const std::uint64_t spellings = (std::uint64_t{1} << letters) + kFolderOpenInSpellings;
  std::uint64_t& asked = spellings_asked_[directory];
  if ((asked + spellings) * kFolderBytesPerSpelling > now.size) return false;
  asked += spellings;
  return true;
}

host::Outcome FolderCache::BeforeOwnChange(host::Host& host, const EntryPath& entry,
                                           OwnChange* change) {
  const auto known = folders_.find(entry.directory);
  if (known == folders_.end()) return host::Outcome::Success();  // nothing to keep up
  Folder& folder = known->second;
  if (folder.trusted) {
    host::FileInfo now;
    const host::Outcome stat = host.StatPath(entry.directory, &now);
    if (!stat.ok()) {
      folders_.erase(known);
      return stat;
    }
    // Another change since the entries were read shows here; after this one it would not.
    change->current = Usable(host, folder, now);
  }
  folder.trusted = false;  // until the change is known to have gone as planned
  change->folder = &folder;
  return host::Outcome::Success();
}

host::Outcome FolderCache::AfterOwnChange(host::Host& host, const EntryPath& entry,
                                          const OwnChange& change, bool created) {
  if (change.folder == nullptr) return host::Outcome::Success();
  Folder& folder = *change.folder;
  host::FileInfo now;
  const host::Outcome stat = host.StatPath(entry.directory, &now);
  if (!stat.ok()) {
    folders_.erase(entry.directory);
    return stat;
  }
  // In whole seconds, another process's change in the same seconds would not show.
  folder.changed_by_run = !WholeSeconds(now);
  folder.after_own_change = now;
  folder.own_change_at = host.ClockNanoseconds();
  // Otherwise the folder stays untrusted, to be read again at its next lookup.
  if (!change.current || !folder.changed_by_run || !SameFolder(folder.seen, now)) {
    return host::Outcome::Success();
  }
  if (created) {
    folder.entries.Add(entry.name);
  } else {
    folder.entries.Remove(entry.name);
  }
  folder.seen = now;
  folder.trusted = true;
  folder.trusted_until = folder.own_change_at + kTickMargin;
  return host::Outcome::Success();
}

host::Outcome FolderCache::CreateNewFile(host::Host& host, const std::string& path,
                                         host::FileInfo* info) {
  const EntryPath entry = EntryPathOf(path);
  OwnChange change;
  const host::Outcome ready = BeforeOwnChange(host, entry, &change);
  if (!ready.ok()) return ready;
  const host::Outcome created =
      host.Open(path, host::OpenOptions{host::Access::kWrite, /*create_new=*/true}, info);
  if (!created.ok()) {
    folders_.erase(entry.directory);  // the folder may hold what the entries do not
    return created;
  }
  const int handle = static_cast<int>(created.value);
  host::Outcome noted;
  try {
    noted = AfterOwnChange(host, entry, change, /*created=*/true);
  } catch (...) {  // out of memory: the handle has no channel yet that would close it
    host.Close(handle);
    throw;
  }
  if (!noted.ok()) {
    host.Close(handle);
    return noted;
  }
  return created;
}

host::Outcome FolderCache::RemoveEntry(host::Host& host, const std::string& path,
                                       std::optional<host::FileIdentity> expected) {
  const EntryPath entry = EntryPathOf(path);
  OwnChange change;
  const host::Outcome ready = BeforeOwnChange(host, entry, &change);
  if (!ready.ok()) return ready;
  const host::Outcome removed = expected ? host.DeleteIfSame(path, *expected) : host.Delete(path);
  if (!removed.ok()) {
    folders_.erase(entry.directory);  // the entries may hold what the folder does not
    return removed;
  }
  return AfterOwnChange(host, entry, change, /*created=*/false);
}

host::Outcome FolderCache::FindNameStart(host::Host& host, char drive, bool relative,
                                         host::NameStart* start) {
  if (!relative) return host.FindNameStart(drive, relative, start);
  const auto known = name_starts_.find(drive);
  if (known != name_starts_.end()) {
    *start = known->second;
    return host::Outcome::Success();
  }
  const host::Outcome found = host.FindNameStart(drive, relative, start);
  if (found.ok()) name_starts_.emplace(drive, *start);
  return found;
}

}  // namespace morlack::support
