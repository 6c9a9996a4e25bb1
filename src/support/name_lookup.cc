// Looking a name up on the host (name_lookup.h).
#include "support/name_lookup.h"

#include <cerrno>
#include <utility>

#include "support/error_numbers.h"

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

// The entry of directory that equals name ignoring case, the first in byte order; empty
// when there is none. *error gets the error number of a status query or listing of the
// directory that failed.
std::string FindEntry(host::Host& host, FolderCache& folders, const std::string& directory,
                      std::string_view name, FileOperation operation, int* error) {
  FolderCache::Found found = folders.FindEntry(host, directory, name);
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

}  // namespace

FullName PrepareFileName(host::Host& host, std::string_view name, FolderCache* folders) {
  const ParsedName parsed = ParseFileName(name);
  std::string current;
  if (parsed.error == 0 && parsed.relative) {
    const host::Outcome got = folders != nullptr ? folders->CurrentDirectory(host, &current)
                                                 : host.CurrentDirectory(&current);
    if (!got.ok() || current.empty() || current.front() != '/') {
      FullName failed;
      failed.error = kDeviceUnavailable;
      return failed;
    }
  }
  return JoinWithDirectory(parsed, current);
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
