// Looking a name up on the host (name_lookup.h).
#include "support/names/name_lookup.h"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/errors/error_numbers.h"
#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

// name in directory; in the run's folder (the empty directory) the name alone.
std::string Under(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// A ".." left at the front of a name relative to the run's folder: the folder above,
// which the file system finds itself.
bool IsParent(std::string_view component) { return component == ".."; }

// What stopped a lookup: the error number, for the open it serves, and the host's code of
// the refusal behind it (0 for a folder on the way that is missing or is no folder: the
// number's own words tell it).
struct LookupFailure {
  int error_number = 0;
  int host_code = 0;
};

LookupFailure Refusal(FileOperation operation, int host_code) {
  if (host_code == ENOENT || host_code == ENOTDIR) return {kPathNotFound, 0};
  return {ErrorNumberFor(operation, host_code), host_code};
}

void Stop(ResolvedName& out, LookupFailure failure) {
  out.error_number = failure.error_number;
  out.host_code = failure.host_code;
}

// A listing refused like this leaves the folder searchable, as far as the host tells.
bool MayOnlySearch(int host_code) { return host_code == EACCES || host_code == EPERM; }

// The entries of a folder that equal a name ignoring case, or the error number of a query
// of the folder that failed.
struct FolderEntries {
  LookupFailure failure;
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
      return FolderEntries{Refusal(operation, stat.error), {}};
    }
  }
  return found;
}

// The first entry of directory in byte order that equals name ignoring case, found without
// reading the folder: the name's spellings (each letter in either case) are asked for in byte
// order, every upper-case letter before its lower-case twin, and the first that exists is the
// one a listing would give first. Whether the folder may be listed is what opening it for
// reading tells, as a listing's own first step would: where it may not, the spellings asked for
// are EntriesWithoutListing's, as after a refused listing.
FolderEntries FirstSpelling(host::Host& host, const std::string& directory, std::string_view name,
                            FileOperation operation) {
  host::FileInfo folder;
  const host::Outcome opened = host.Open(directory, host::OpenOptions{}, &folder);
  if (!opened.ok() && MayOnlySearch(opened.error)) {
    return EntriesWithoutListing(host, directory, name, operation);
  }
  if (!opened.ok()) return FolderEntries{Refusal(operation, opened.error), {}};
  host.Close(static_cast<int>(opened.value));
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsLetter(name[i])) letters.push_back(i);
  }
  std::string spelling(name);
  const std::uint64_t spellings = std::uint64_t{1} << letters.size();
  for (std::uint64_t n = 0; n < spellings; ++n) {
    // The bits of n, the first letter's the highest: 0 for upper case, 1 for lower.
    for (std::size_t j = 0; j < letters.size(); ++j) {
      const char letter = name[letters[j]];
      const bool lower = ((n >> (letters.size() - 1 - j)) & 1) != 0;
      spelling[letters[j]] = lower ? LowerCaseByte(letter) : UpperCaseByte(letter);
    }
    host::FileInfo info;
    const host::Outcome stat = host.StatEntry(Under(directory, spelling), &info);
    if (stat.ok()) return FolderEntries{{}, {spelling}};
    if (stat.error != ENOENT) return FolderEntries{Refusal(operation, stat.error), {}};
  }
  return {};
}

// The entries of directory that equal name ignoring case, in byte order, from what the run
// has read of the folder (or the first of them, where the folder is large and the name's
// spellings are asked for instead); in a folder that may be searched but not listed, the
// spellings EntriesWithoutListing finds, in the order it tries them.
FolderEntries MatchingEntries(host::Host& host, FolderCache& folders, const std::string& directory,
                              std::string_view name, FileOperation operation) {
  FolderCache::Matches matches = folders.FindEntries(host, directory, name);
  if (matches.ask_spellings) return FirstSpelling(host, directory, name, operation);
  if (MayOnlySearch(matches.host_code)) {
    return EntriesWithoutListing(host, directory, name, operation);
  }
  if (matches.host_code != 0) {
    return FolderEntries{Refusal(operation, matches.host_code), {}};
  }
  return FolderEntries{{}, std::move(matches.entries)};
}

// Nothing when path is a directory; 76 when it is something else or is missing.
LookupFailure NotADirectory(host::Host& host, const std::string& path, FileOperation operation) {
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(path, &info);
  if (!stat.ok()) return Refusal(operation, stat.error);
  if (info.kind != host::FileKind::kDirectory) return {kPathNotFound, 0};
  return {};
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
    Stop(out, NotADirectory(host, out.directory, operation));
    if (out.error_number != 0) return out;
  }
  const std::string& last = full.components.back();
  host::FileInfo info;
  const host::Outcome stat = host.StatEntry(Under(out.directory, last), &info);
  if (!stat.ok() && stat.error != ENOENT) {
    Stop(out, Refusal(operation, stat.error));
    return out;
  }
  out.exists = stat.ok();
  out.last = out.exists ? last : UpperCased(last);
  out.spellings.back() = out.last;
  if (full.trailing_separator) {
    Stop(out,
         out.exists ? NotADirectory(host, out.path(), operation) : LookupFailure{kPathNotFound, 0});
  }
  return out;
}

// What a lookup for FindFile learns on the way of what the path leads to.
struct LastStatus {
  bool known = false;  // info is the status of what the path leads to
  host::FileInfo info;
  int host_code = 0;  // the host's refusal of that status, when not 0
};

// A last component given in upper case comes first of all its spellings, both in byte order
// (every upper-case letter sorts before its lower-case twin) and in the order a folder that may
// only be searched is asked in (as given, then upper-cased): when anything stands at that
// name, the lookup's answer is that entry, whatever else the folder holds. So its status is
// asked for at once (it follows links, as FindFile's does), and when it comes, neither the
// folder's listing nor its freshness is needed. Nothing there, or a link to nothing, leaves the
// answer to the folder's entries; so does a refused search of the folder, which the lookup
// tells apart from a folder that may not be listed. Any other refusal is the status query's.
bool FoundInUpperCase(host::Host& host, const std::string& directory, const std::string& last,
                      LastStatus* status) {
  if (last != UpperCased(last)) return false;
  const host::Outcome stat = host.StatPath(Under(directory, last), &status->info);
  if (!stat.ok() && (stat.error == ENOENT || stat.error == EACCES || stat.error == EPERM)) {
    return false;
  }
  status->known = stat.ok();
  status->host_code = stat.error;
  return true;
}

ResolvedName Resolve(host::Host& host, const FullName& full, FileOperation operation,
                     FolderCache& folders, LastStatus* status = nullptr) {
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
    if (IsParent(full.components[i])) {
      out.directory = Under(out.directory, full.components[i]);
      out.spellings.push_back(full.components[i]);
      continue;
    }
    const FolderEntries found =
        MatchingEntries(host, folders, out.directory, full.components[i], operation);
    LookupFailure failure = found.failure;
    if (failure.error_number == 0 && found.entries.empty()) failure = {kPathNotFound, 0};
    if (failure.error_number == 0) {
      out.directory = Under(out.directory, found.entries.front());
      out.spellings.push_back(found.entries.front());
      failure = NotADirectory(host, out.directory, operation);
    }
    if (failure.error_number != 0) {
      Stop(out, failure);
      return out;
    }
  }
  const std::string& last = full.components.back();
  if (IsParent(last)) {
    out.directory = Under(out.directory, last);  // a folder, named by the path alone
    out.spellings.push_back(last);
    out.exists = true;
    return out;
  }
  if (status != nullptr && !full.trailing_separator &&
      FoundInUpperCase(host, out.directory, last, status)) {
    out.exists = true;
    out.last = last;
    return out;
  }
  FolderEntries found = MatchingEntries(host, folders, out.directory, last, operation);
  LookupFailure failure = found.failure;
  if (failure.error_number == 0 && full.trailing_separator) {
    failure = found.entries.empty()
                  ? LookupFailure{kPathNotFound, 0}
                  : NotADirectory(host, Under(out.directory, found.entries.front()), operation);
  }
  if (failure.error_number != 0) {
    Stop(out, failure);
    return out;
  }
  out.exists = !found.entries.empty();
  out.last = out.exists ? found.entries.front() : UpperCased(last);
  out.spellings.push_back(out.last);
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
    // Only a relative name may start from the run's folder itself (an empty root).
    if (!found.ok() || (start.root.empty() && !relative)) {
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
  return Resolve(host, full, operation, folders != nullptr ? *folders : uncached);
}

FoundFile FindFile(host::Host& host, const FullName& full, FileOperation operation,
                   FolderCache* folders) {
  FoundFile found;
  FolderCache uncached;
  LastStatus last;
  const ResolvedName resolved =
      Resolve(host, full, operation, folders != nullptr ? *folders : uncached, &last);
  if (resolved.error_number != 0) {
    found.error_number = resolved.error_number;
    found.host_code = resolved.host_code;
    return found;
  }
  found.path = resolved.path();
  found.name_as_found = NameAsFound(full, resolved.spellings);
  if (!resolved.exists) return found;
  if (last.known || last.host_code != 0) {
    found.exists = last.known;
    found.info = last.info;
    found.stat_host_code = last.host_code;
    return found;
  }
  const host::Outcome stat = host.StatPath(found.path, &found.info);
  if (stat.ok()) {
    found.exists = true;
  } else if (stat.error != ENOENT) {  // ENOENT: a link to nothing, taken as missing
    found.stat_host_code = stat.error;
  }
  return found;
}

}  // namespace morlack::support
