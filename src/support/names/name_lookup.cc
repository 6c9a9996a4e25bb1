// Looking a name up on the host (name_lookup.h).
#include "support/names/name_lookup.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "support/errors/error_numbers.h"

namespace morlack::support {
namespace {

std::string Under(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The error number of a refusal met while a name is looked up, for the open it serves.
int LookupError(FileOperation operation, int host_error) {
  if (host_error == ENOENT || host_error == ENOTDIR) return kPathNotFound;
  return ErrorNumberFor(operation, host_error);
}

// A listing refused like this leaves the folder searchable, as far as the host tells.
bool MayOnlySearch(int host_error) { return host_error == EACCES || host_error == EPERM; }

// In a folder that may be searched but not listed, the only spellings that can be tried:
// name as given, then upper-cased (the spelling this program creates names with).
std::vector<std::string> SpellingsToTry(std::string_view name) {
  std::vector<std::string> spellings{std::string(name)};
  const std::string upper = UpperCased(name);
  if (upper != spellings.front()) spellings.push_back(upper);
  return spellings;
}

// The spellings of name that have an entry in a folder that cannot be listed; *error gets
// the error number of an entry that could not be asked.
std::vector<std::string> EntriesWithoutListing(host::Host& host, const std::string& directory,
                                               std::string_view name, FileOperation operation,
                                               int* error) {
  std::vector<std::string> found;
  for (const std::string& spelling : SpellingsToTry(name)) {
    host::FileInfo info;
    const host::Outcome stat = host.StatEntry(Under(directory, spelling), &info);
    if (stat.ok()) {
      found.push_back(spelling);
    } else if (stat.error != ENOENT) {
      *error = LookupError(operation, stat.error);
      return {};
    }
  }
  return found;
}

// The entry of directory that equals name ignoring case, the first in byte order; empty
// when there is none. *error gets the error number of a status query or listing of the
// directory that failed. A folder that may be searched but not listed is asked for the name
// as given and in upper case.
std::string FindEntry(host::Host& host, FolderCache& folders, const std::string& directory,
                      std::string_view name, FileOperation operation, int* error) {
  FolderCache::Found found = folders.FindEntry(host, directory, name);
  if (MayOnlySearch(found.error)) {
    const std::vector<std::string> spelt =
        EntriesWithoutListing(host, directory, name, operation, error);
    return spelt.empty() ? std::string() : spelt.front();
  }
  if (found.error != 0) {
    *error = LookupError(operation, found.error);
    return {};
  }
  return std::move(found.entry);
}

// 0 when path is a directory; 76 when it is something else or is missing.
int DirectoryError(host::Host& host, const std::string& path, FileOperation operation) {
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(path, &info);
  if (!stat.ok()) return LookupError(operation, stat.error);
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
  if (full.components.size() > 1) {
    out.error = DirectoryError(host, out.directory, operation);
    if (out.error != 0) return out;
  }
  const std::string& last = full.components.back();
  host::FileInfo info;
  const host::Outcome stat = host.StatEntry(Under(out.directory, last), &info);
  if (!stat.ok() && stat.error != ENOENT) {
    out.error = LookupError(operation, stat.error);
    return out;
  }
  out.exists = stat.ok();
  out.last = out.exists ? last : UpperCased(last);
  if (full.trailing_separator) {
    out.error = out.exists ? DirectoryError(host, out.path(), operation) : kPathNotFound;
  }
  return out;
}

}  // namespace

FullName PrepareFileName(host::Host& host, std::string_view name, FolderCache* folders) {
  ParsedName parsed = ParseFileName(name);
  host::NameStart start;
  // A drive that does not exist is reported before anything wrong in the rest of the name.
  if (parsed.error == 0 || parsed.drive != 0) {
    const bool relative = parsed.error == 0 && parsed.relative;
    const host::Outcome found = folders != nullptr
                                    ? folders->FindNameStart(host, parsed.drive, relative, &start)
                                    : host.FindNameStart(parsed.drive, relative, &start);
    if (!found.ok() || start.root.empty()) {
      FullName failed;
      failed.error = kDeviceUnavailable;
      return failed;
    }
  }
  if (parsed.error == 0 && !parsed.components.empty() &&
      host.IsReservedDeviceName(parsed.components.back())) {
    parsed.error = kBadFileMode;
  }
  return JoinWithDirectory(parsed, start.root, start.current);
}

std::string ResolvedName::path() const { return last.empty() ? directory : Under(directory, last); }

ResolvedName LookUp(host::Host& host, const FullName& full, FileOperation operation,
                    FolderCache* cache) {
  FolderCache uncached;
  FolderCache& folders = cache != nullptr ? *cache : uncached;
  ResolvedName out;
  out.error = full.error;
  if (out.error != 0) return out;
  out.directory = full.base;
  if (full.components.empty()) {
    out.exists = true;  // the base directory itself
    return out;
  }
  if (host.FileSystemIgnoresCase()) return LookUpAsGiven(host, full, operation, out);
  for (std::size_t i = 0; i + 1 < full.components.size(); ++i) {
    int error = 0;
    const std::string entry =
        FindEntry(host, folders, out.directory, full.components[i], operation, &error);
    if (error == 0 && entry.empty()) error = kPathNotFound;
    if (error == 0) {
      out.directory = Under(out.directory, entry);
      error = DirectoryError(host, out.directory, operation);
    }
    if (error != 0) {
      out.error = error;
      return out;
    }
  }
  const std::string& last = full.components.back();
  int error = 0;
  const std::string entry = FindEntry(host, folders, out.directory, last, operation, &error);
  if (error == 0 && full.trailing_separator) {
    error = entry.empty() ? kPathNotFound
                          : DirectoryError(host, Under(out.directory, entry), operation);
  }
  if (error != 0) {
    out.error = error;
    return out;
  }
  out.exists = !entry.empty();
  out.last = out.exists ? entry : UpperCased(last);
  return out;
}

FoundFile FindFile(host::Host& host, const FullName& full, FileOperation operation,
                   FolderCache* folders) {
  FoundFile found;
  const ResolvedName resolved = LookUp(host, full, operation, folders);
  if (resolved.error != 0) {
    found.error = resolved.error;
    return found;
  }
  found.path = resolved.path();
  if (!resolved.exists) return found;
  const host::Outcome stat = host.StatPath(found.path, &found.info);
  if (stat.ok()) {
    found.exists = true;
  } else if (stat.error != ENOENT) {  // ENOENT: a link to nothing, taken as missing
    found.stat_error = stat.error;
  }
  return found;
}

}  // namespace morlack::support
