// Looking a name up on the host (name_lookup.h).
#include "support/name_lookup.h"

#include <cerrno>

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
// when there is none. *error gets the error number of a listing that failed.
std::string FindEntry(host::Host& host, const std::string& directory, std::string_view name,
                      FileOperation operation, int* error) {
  std::vector<std::string> names;
  const host::Outcome listed = host.ListDirectory(directory, &names);
  if (!listed.ok()) {
    *error = LookupError(operation, listed.error);
    return {};
  }
  const std::string* best = nullptr;
  for (const std::string& entry : names) {
    if (EqualIgnoringCase(entry, name) && (best == nullptr || entry < *best)) best = &entry;
  }
  return best == nullptr ? std::string() : *best;
}

// 0 when path is a directory; 76 when it is something else or is missing.
int DirectoryError(host::Host& host, const std::string& path, FileOperation operation) {
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(path, &info);
  if (!stat.ok()) return LookupError(operation, stat.error);
  return info.kind == host::FileKind::kDirectory ? 0 : kPathNotFound;
}

// The lookup where the file system matches names ignoring case itself: the folder that
// holds the last component must be a directory, and the last component is kept as given.
ResolvedName LookUpAsGiven(host::Host& host, const FullName& full, FileOperation operation,
                           ResolvedName out) {
  for (std::size_t i = 0; i + 1 < full.components.size(); ++i) {
    out.directory = Under(out.directory, full.components[i]);
  }
  if (full.components.size() > 1) {
    out.error = DirectoryError(host, out.directory, operation);
    if (out.error != 0) return out;
  }
  out.last = full.components.back();
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(Under(out.directory, out.last), &info);
  if (!stat.ok() && stat.error != ENOENT) {
    out.error = LookupError(operation, stat.error);
    return out;
  }
  out.exists = stat.ok();
  if (full.trailing_separator && (!out.exists || info.kind != host::FileKind::kDirectory)) {
    out.error = kPathNotFound;
  }
  return out;
}

}  // namespace

FullName PrepareFileName(host::Host& host, std::string_view name) {
  ParsedName parsed = ParseFileName(name);
  host::NameStart start;
  // A drive that does not exist is reported before anything wrong in the rest of the name.
  if (parsed.error == 0 || parsed.drive != 0) {
    const bool relative = parsed.error == 0 && parsed.relative;
    if (!host.FindNameStart(parsed.drive, relative, &start).ok() || start.root.empty()) {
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

ResolvedName LookUp(host::Host& host, const FullName& full, FileOperation operation) {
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
    const std::string entry = FindEntry(host, out.directory, full.components[i], operation, &error);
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
  const std::string entry = FindEntry(host, out.directory, last, operation, &error);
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

FoundFile FindFile(host::Host& host, const FullName& full, FileOperation operation) {
  FoundFile found;
  const ResolvedName resolved = LookUp(host, full, operation);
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
