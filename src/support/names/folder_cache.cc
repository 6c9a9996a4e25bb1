// The folders one run has read (folder_cache.h).
#include "support/names/folder_cache.h"

#include <algorithm>
#include <utility>

#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

// File systems stamp times from a clock that advances in ticks of up to 10 ms, and some
// keep only whole seconds (FAT: two). A read is trusted only when it began this much
// later than the folder's last change.
constexpr std::int64_t kTickMargin = 20'000'000;
constexpr std::int64_t kWholeSecondMargin = 2'000'000'000 + kTickMargin;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

std::uint64_t HashIgnoringCase(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(UpperCaseByte(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

bool FolderCache::Unchanged(const host::FileInfo& seen, const host::FileInfo& now) {
  return seen.device == now.device && seen.inode == now.inode &&
         seen.modified_ns == now.modified_ns && seen.changed_ns == now.changed_ns &&
         now.kind == host::FileKind::kDirectory;
}

bool FolderCache::ReadAfterChange(const host::FileInfo& seen, std::int64_t read_at) {
  const std::int64_t last = std::max(seen.modified_ns, seen.changed_ns);
  const bool whole_seconds =
      seen.modified_ns % kNanosecondsPerSecond == 0 && seen.changed_ns % kNanosecondsPerSecond == 0;
  return read_at - last > (whole_seconds ? kWholeSecondMargin : kTickMargin);
}

int FolderCache::Read(host::Host& host, Folder& folder, const std::string& directory) {
  const std::int64_t read_at = host.ClockNanoseconds();
  folder.names.clear();
  folder.index.clear();
  const host::Outcome listed = host.ListDirectory(directory, &folder.names);
  if (!listed.ok()) return listed.error;
  folder.trusted = ReadAfterChange(folder.seen, read_at);
  folder.index.reserve(folder.names.size());
  for (std::size_t i = 0; i < folder.names.size(); ++i) {
    folder.index.emplace_back(HashIgnoringCase(folder.names[i]), static_cast<std::uint32_t>(i));
  }
  std::sort(folder.index.begin(), folder.index.end());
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
  Folder& folder = folders_[directory];
  if (!folder.trusted || !Unchanged(folder.seen, now)) {
    folder.seen = now;
    matches.host_code = Read(host, folder, directory);
    if (matches.host_code != 0) {
      folders_.erase(directory);
      return matches;
    }
  }
  const std::uint64_t hash = HashIgnoringCase(name);
  for (auto it = std::lower_bound(folder.index.begin(), folder.index.end(),
                                  std::pair<std::uint64_t, std::uint32_t>(hash, 0));
       it != folder.index.end() && it->first == hash; ++it) {
    const std::string& entry = folder.names[it->second];
    if (EqualIgnoringCase(entry, name)) matches.entries.push_back(entry);
  }
  std::sort(matches.entries.begin(), matches.entries.end());
  return matches;
}

void FolderCache::Changed(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) folders_.erase(path.substr(0, slash == 0 ? 1 : slash));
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
