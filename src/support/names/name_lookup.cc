// Looking a name up on the host (name_lookup.h).
#include "support/names/name_lookup.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "support/errors/error_numbers.h"
#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

std::string Under(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The error number of a refusal met while a name is looked up, for the open it serves.
int LookupErrorNumber(FileOperation operation, int host_code) {
  if (host_code == ENOENT || host_code == ENOTDIR) return kPathNotFound;
  return ErrorNumberFor(operation, host_code);
}

// A listing refused like this leaves the folder searchable, as far as the host tells.
bool MayOnlySearch(int host_code) { return host_code == EACCES || host_code == EPERM; }

// The entries of a folder that equal a name ignoring case, or the error number of a query
// of the folder that failed.
struct FolderEntries {
  int error_number = 0;
  std::vector<std::string> entries;
};

// In a folder that may be searched but not listed, the only spellings that can be tried:
// the name as given, then upper-cased (the spelling this program creates names with). The
// entries found come in that order.
FolderEntries EntriesWithoutListing(host::Host& host, const std::string& directory,
                                    std::string_view name, FileOperation operation) {
  std::vector<std::string> spellings{std::string(name)};
  const std::string upper = UpperCased(name);
  if (upper != spellings.front()) spellings.push_back(upper);
  FolderEntries found;
  for (const std::string& spelling : spellings) {
    host::FileInfo info;
    const host::Outcome stat = host.StatEntry(Under(directory, spelling), &info);
    if (stat.ok()) {
      found.entries.push_back(spelling);
    } else if (stat.error != ENOENT) {
      return FolderEntries{LookupErrorNumber(operation, stat.error), {}};
    }
  }
  return found;
}

// The entries of directory that equal name ignoring case, in byte order, from what the run
// has read of the folder; in a folder that may be searched but not listed, the spellings
// EntriesWithoutListing finds, in the order it tries them.
FolderEntries MatchingEntries(host::Host& host, FolderCache& folders, const std::string& directory,
                              std::string_view name, FileOperation operation) {
  FolderCache::Matches matches = folders.FindEntries(host, directory, name);
  if (MayOnlySearch(matches.host_code)) {
    return EntriesWithoutListing(host, directory, name, operation);
  }
  if (matches.host_code != 0) {
    return FolderEntries{LookupErrorNumber(operation, matches.host_code), {}};
  }
  return FolderEntries{0, std::move(matches.entries)};
}

// 0 when path is a directory; 76 when it is something else or is missing.
int DirectoryErrorNumber(host::Host& host, const std::string& path, FileOperation operation) {
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(path, &info);
  if (!stat.ok()) return LookupErrorNumber(operation, stat.error);
  return info.kind == host::FileKind::kDirectory ? 0 : kPathNotFound;
}

// The lookup where the file system matches names ignoring case itself: the folder that
// holds the last component must be a directory, and the last component is asked about as
// given, its entry itself (a link is an entry even when it leads nowhere). A missing last
// component is upper-cased, the spelling this program creates names with.
ResolvedName LookUpAsGiven(host::Host& host, const FullName& full, FileOperation operation,
                           ResolvedName out) {
  for (std::size_t i = 0; i + 1 < full.components.size(); ++i) {
    out.directory = Under(out.directory, full.components[i]);
  }
  out.spellings = full.components;
  if (full.components.size() > 1) {
    out.error_number = DirectoryErrorNumber(host, out.directory, operation);
    if (out.error_number != 0) return out;
  }
  const std::string& last = full.components.back();
  host::FileInfo info;
  const host::Outcome stat = host.StatEntry(Under(out.directory, last), &info);
  if (!stat.ok() && stat.error != ENOENT) {
    out.error_number = LookupErrorNumber(operation, stat.error);
    return out;
  }
  out.exists = stat.ok();
  out.last = out.exists ? last : UpperCased(last);
  out.spellings.back() = out.last;
  if (full.trailing_separator) {
    out.error_number =
        out.exists ? DirectoryErrorNumber(host, out.path(), operation) : kPathNotFound;
  }
  return out;
}

// LookUp; last_matches gets every entry that matched the last component, the one used
// first, unless the file system ignores case itself.
ResolvedName Resolve(host::Host& host, const FullName& full, FileOperation operation,
                     FolderCache& folders, std::vector<std::string>* last_matches) {
  ResolvedName out;
  out.error_number = full.error_number;
  if (out.error_number != 0) return out;
  out.directory = full.base;
  if (full.components.empty()) {
    out.exists = true;  // the base directory itself
    return out;
  }
  if (host.FileSystemIgnoresCase()) return LookUpAsGiven(host, full, operation, out);
  for (std::size_t i = 0; i + 1 < full.components.size(); ++i) {
    const FolderEntries found =
        MatchingEntries(host, folders, out.directory, full.components[i], operation);
    int error_number = found.error_number;
    if (error_number == 0 && found.entries.empty()) error_number = kPathNotFound;
    if (error_number == 0) {
      out.directory = Under(out.directory, found.entries.front());
      out.spellings.push_back(found.entries.front());
      error_number = DirectoryErrorNumber(host, out.directory, operation);
    }
    if (error_number != 0) {
      out.error_number = error_number;
      return out;
    }
  }
  const std::string& last = full.components.back();
  FolderEntries found = MatchingEntries(host, folders, out.directory, last, operation);
  int error_number = found.error_number;
  if (error_number == 0 && full.trailing_separator) {
    error_number =
        found.entries.empty()
            ? kPathNotFound
            : DirectoryErrorNumber(host, Under(out.directory, found.entries.front()), operation);
  }
  if (error_number != 0) {
    out.error_number = error_number;
    return out;
  }
  out.exists = !found.entries.empty();
  out.last = out.exists ? found.entries.front() : UpperCased(last);
  out.spellings.push_back(out.last);
  *last_matches = std::move(found.entries);
  return out;
}

}  // namespace

FullName PrepareFileName(host::Host& host, std::string_view name, FolderCache* folders) {
  ParsedName parsed = ParseFileName(name);
  host::NameStart start;
  // A drive that does not exist is reported before anything wrong in the rest of the name.
  if (parsed.error_number == 0 || parsed.drive != 0) {
    const bool relative = parsed.error_number == 0 && parsed.relative;
    const host::Outcome found = folders != nullptr
                                    ? folders->FindNameStart(host, parsed.drive, relative, &start)
                                    : host.FindNameStart(parsed.drive, relative, &start);
    if (!found.ok() || start.root.empty()) {
      FullName failed;
      failed.error_number = kDeviceUnavailable;
      return failed;
    }
  }
  if (parsed.error_number == 0 && !parsed.components.empty() &&
      host.IsReservedDeviceName(parsed.components.back())) {
    parsed.error_number = kBadFileMode;
  }
  return JoinWithDirectory(parsed, start.root, start.current);
}

std::string PathAsGiven(const FullName& full) {
  std::string path = full.base;
  for (const std::string& component : full.components) path = Under(path, component);
  return path;
}

std::string ResolvedName::path() const { return last.empty() ? directory : Under(directory, last); }

ResolvedName LookUp(host::Host& host, const FullName& full, FileOperation operation,
                    FolderCache* folders) {
  FolderCache uncached;
  std::vector<std::string> last_matches;
  return Resolve(host, full, operation, folders != nullptr ? *folders : uncached, &last_matches);
}

FoundFile FindFile(host::Host& host, const FullName& full, FileOperation operation,
                   FolderCache* folders) {
  FoundFile found;
  const ResolvedName resolved = LookUp(host, full, operation, folders);
  if (resolved.error_number != 0) {
    found.error_number = resolved.error_number;
    return found;
  }
  found.path = resolved.path();
  found.name_as_found = NameAsFound(full, resolved.spellings);
  if (!resolved.exists) return found;
  const host::Outcome stat = host.StatPath(found.path, &found.info);
  if (stat.ok()) {
    found.exists = true;
  } else if (stat.error != ENOENT) {  // ENOENT: a link to nothing, taken as missing
    found.stat_host_code = stat.error;
  }
  return found;
}

}  // namespace morlack::support
