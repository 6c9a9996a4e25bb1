// File names: the pure rules first, then the lookup that settles letter case on the host.
#include "support/file_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "support/errno_map.h"
#include "support/error_numbers.h"

namespace morlack::support {
namespace {

// Turns a file name into a host path in stages, each handing on an error number in its result,
// with 0 for none. ParseFileName checks the form of the name without asking the host.
// PrepareFileName gets the starting directory from the host and has JoinWithDirectory work out "."
// and "..". LookUp then finds the entries on disk, ignoring letter case, and needs the FullName
// made by the earlier stages. MatchesPattern stands apart and tests one name against a wildcard
// pattern.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// Bytes no name may hold: control codes and " + , : ; < = > [ ] |. A drive's colon has been
// taken off before this is asked.
bool IsBadByte(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Only a to z change, whatever the locale, so bytes above 127 must match exactly.
char UpperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty parts are skipped, so "/a//b/" gives "a" and "b".
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Under(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The error number of a refusal met while a name is looked up, for the open it serves.
int LookupError(FileOperation operation, int host_error) {
  // Settled before ErrorNumberFor is asked, which would turn ENOENT into kFileNotFound for an
  // input open although a folder is what is missing.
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
    // An empty result also means "no match", so callers set their error to 0 beforehand and test
    // it before they trust the result.
    return {};
  }
  const std::string* best = nullptr;
  for (const std::string& entry : names) {
    // The smallest entry is taken so that the result does not depend on the listing order: of
    // "Readme" and "README" it is "README", since 'E' sorts before 'e'.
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
  if (full.pattern) return out;
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(Under(out.directory, out.last), &info);
  // ENOENT is no error here: the file may be about to be created, and the caller learns of it
  // through exists.
  if (!stat.ok() && stat.error != ENOENT) {
    out.error = LookupError(operation, stat.error);
    return out;
  }
  out.exists = stat.ok();
  // info is read only when the stat succeeded, so the test of exists must come first.
  if (full.trailing_separator && (!out.exists || info.kind != host::FileKind::kDirectory)) {
    out.error = kPathNotFound;
  }
  return out;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  }
  return true;
}

std::string UpperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperByte(c);
  return out;
}

int DeviceNameError(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices = {
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
  // The colon must be the fifth byte: "COM1:" and "com1:9600" go on to the device check, plain
  // "COM1" does not.
  if (name.size() < 5 || name[4] != ':') return 0;
  const std::string device = UpperCased(name.substr(0, 4));
  // Tested before the loop, because PIPE is in kDevices too and would come out as kBadFileMode.
  if (device == "PIPE") return kDeviceUnavailable;
  for (std::string_view known : kDevices) {
    if (device == known) return kBadFileMode;
  }
  return 0;
}

ParsedName ParseFileName(std::string_view name, NameUse use) {
  ParsedName out;
  if (name.empty()) {
    out.error = use == NameUse::kOpen ? kBadFileNameOrNumber : kFileNotFound;
    return out;
  }
  // Devices come before the byte check, which would refuse "LPT1:" as kBadFileName for its colon.
  if (use == NameUse::kOpen) {
    out.error = DeviceNameError(name);
    if (out.error != 0) return out;
  }
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = UpperByte(name[0]);
    if (letter < 'A' || letter > 'Z') {
      out.error = kDeviceUnavailable;  // no system has a drive of that name
      return out;
    }
    // Stored before the remaining checks, so that PrepareFileName can still test the drive when
    // one of them fails.
    out.drive = letter;
    rest = name.substr(2);
  }
  for (char c : rest) {
    if (IsBadByte(static_cast<unsigned char>(c))) {
      out.error = kBadFileName;
      return out;
    }
  }
  // A drive alone does not make a name absolute: "C:A.TXT" is relative, "C:\A.TXT" is not.
  out.relative = rest.empty() || !IsSeparator(rest.front());
  out.trailing_separator = !rest.empty() && IsSeparator(rest.back());
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) out.components.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < out.components.size(); ++i) {
    const std::string& component = out.components[i];
    if (component.size() > kMaxComponentBytes) {
      out.error = kBadFileName;
      return out;
    }
    if (std::any_of(component.begin(), component.end(), IsWildcard)) {
      // A wildcard may stand only in the last component with no separator after it, and not in an
      // open: "DOCS\*.TXT" can pass, "D*\A.TXT" and "D*\" cannot.
      const bool last = i + 1 == out.components.size() && !out.trailing_separator;
      if (!last || use == NameUse::kOpen) {
        out.error = kBadFileName;
        return out;
      }
      out.pattern = true;
    }
  }
  return out;
}

FullName JoinWithDirectory(const ParsedName& parsed, const host::NameStart& start) {
  FullName out;
  out.error = parsed.error;
  if (out.error != 0) return out;
  std::vector<std::string> base;
  // For an absolute name base stays empty, so a ".." with no component before it is refused below.
  if (parsed.relative) base = SplitHostPath(start.current);
  for (const std::string& component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      // ".." first cancels a component of the name itself and only then climbs the current
      // directory: from "work/src", "..\lib" leaves base "work" and component "lib".
      if (!out.components.empty()) {
        out.components.pop_back();
      } else if (!base.empty()) {
        base.pop_back();
      } else {
        out.error = kBadFileName;  // above the root
        return out;
      }
      continue;
    }
    out.components.push_back(component);
  }
  // No "/" is put after the root, which has to bring its own: "/" with "work" and "src" becomes
  // "/work/src".
  std::string joined = start.root;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined += base[i];
  }
  out.base = std::move(joined);
  // The length of the host path that results: base, then "/" and each component (a root
  // brings its own "/").
  std::size_t length = out.base.size();
  // Under adds no second "/" after a base that ends in one. For base "/" and "A.TXT" the sum is 1
  // - 1 + 1 + 5 = 6, the length of "/A.TXT".
  if (!out.components.empty() && !out.base.empty() && out.base.back() == '/') --length;
  for (const std::string& component : out.components) length += 1 + component.size();
  if (length > kMaxFullPathBytes) out.error = kBadFileName;
  out.pattern = parsed.pattern;
  out.trailing_separator = parsed.trailing_separator;
  return out;
}

FullName PrepareFileName(host::Host& host, std::string_view name, NameUse use) {
  ParsedName parsed = ParseFileName(name, use);
  FullName failed;
  host::NameStart start;
  // A drive that does not exist is reported before anything wrong in the rest of the name.
  if (parsed.error == 0 || parsed.drive != 0) {
    // After a parse error relative may not have been worked out, so the host is then asked about
    // the drive alone.
    const bool relative = parsed.error == 0 && parsed.relative;
    if (!host.FindNameStart(parsed.drive, relative, &start).ok() || start.root.empty()) {
      failed.error = kDeviceUnavailable;
      return failed;
    }
  }
  if (parsed.error == 0 && !parsed.pattern && !parsed.components.empty() &&
      host.IsReservedDeviceName(parsed.components.back())) {
    // JoinWithDirectory returns this error at once, so no path is built for a reserved name.
    parsed.error = kBadFileMode;
  }
  return JoinWithDirectory(parsed, start);
}

std::string ResolvedName::path() const { return last.empty() ? directory : Under(directory, last); }

ResolvedName LookUp(host::Host& host, const FullName& full, FileOperation operation) {
  ResolvedName out;
  out.error = full.error;
  if (out.error != 0) return out;
  out.directory = full.base;
  out.pattern = full.pattern;
  // Happens for a bare root or drive, or when "." and ".." cancel everything. last stays empty,
  // and path() then returns the directory alone.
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
      // The spelling found on disk replaces the one given before the next level is listed, so
      // "DOCS\A.TXT" can lead into "docs".
      out.directory = Under(out.directory, entry);
      error = DirectoryError(host, out.directory, operation);
    }
    if (error != 0) {
      out.error = error;
      return out;
    }
  }
  const std::string& last = full.components.back();
  if (full.pattern) {
    out.last = last;
    return out;
  }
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
  // A name that matches no entry is put in upper case, so "notes.txt" resolves to "NOTES.TXT".
  // LookUpAsGiven keeps the letters as given instead.
  out.last = out.exists ? entry : UpperCased(last);
  return out;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Iterative glob with one backtrack point: the last "*" seen.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    // Tested before the literal match, so that a "*" byte in name cannot use up the wildcard.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpperByte(pattern[p]) == UpperByte(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" takes one more byte and the rest is tried again. For "*B"
      // against "ABAB", star_n goes from 0 to 3 before the final "B" ends pattern and name
      // together.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over means no match. The dot is an ordinary byte, so "*.*" does not match
  // "README".
  return p == pattern.size();
}

}  // namespace morlack::support
