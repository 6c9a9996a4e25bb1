// File names: the rules that need nothing from the host (file_names.h).
#include "support/names/file_names.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/host.h"
#include "support/errors/error_numbers.h"
#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

// Checks a file name as text and turns it into a host path in two steps. ParseFileName splits off
// the drive and cuts the rest into components; JoinWithDirectory then applies "." and ".." against
// the current directory and measures the result. The first error found ends the parsing and is
// carried through the join, so the other fields count only when error_number is 0.
bool IsWildcard(char c) { return c == '*' || c == '?'; }

// Bytes no name may hold: control codes and " + , : ; < = > [ ] |. A drive's colon has been
// taken off before this is asked.
bool IsBadByte(unsigned char c) {
  // The byte is taken as unsigned so that those from 128 up do not turn negative and count as
  // control codes.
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

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and an empty path gives nothing.
std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

int DeviceNameError(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices = {
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
  // substr rather than an index, here and at the drive below: nothing past the name's end
  // is read, whatever the caller's buffer holds there.
  if (name.size() < 5 || name.substr(4, 1) != ":") return 0;
  const std::string device = UpperCased(name.substr(0, 4));
  if (device == "PIPE") return kDeviceUnavailable;
  for (std::string_view known : kDevices) {
    if (device == known) return kBadFileMode;
  }
  return 0;
}

ParsedName ParseFileName(std::string_view name) {
  ParsedName out;
  if (name.empty()) {
    out.error_number = kBadFileNameOrNumber;
    return out;
  }
  out.error_number = DeviceNameError(name);
  if (out.error_number != 0) return out;
  std::string_view rest = name;
  if (name.substr(1, 1) == ":") {  // the name is not empty, so the substr is in range
    const char letter = UpperCaseByte(name[0]);
    if (letter < 'A' || letter > 'Z') {
      out.error_number = kDeviceUnavailable;  // no system has a drive of that name
      return out;
    }
    out.drive = letter;  // whether the drive exists is the host's to say
    rest = name.substr(2);
  }
  for (char c : rest) {
    if (IsBadByte(static_cast<unsigned char>(c))) {
      out.error_number = kBadFileName;
      return out;
    }
  }
  out.relative = rest.empty() || !IsSeparator(rest.front());
  out.trailing_separator = !rest.empty() && IsSeparator(rest.back());
  std::size_t start = 0;
  while (start < rest.size()) {
    // The next separator, or the end: found by iterators, which stop at the end.
    const std::size_t end = static_cast<std::size_t>(
        std::find_if(rest.begin() + start, rest.end(), IsSeparator) - rest.begin());
    if (end > start) out.components.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& component : out.components) {
    if (host::NameComponentLength(component) > kMaxComponentLength ||
        std::any_of(component.begin(), component.end(), IsWildcard)) {
      out.error_number = kBadFileName;
      return out;
    }
  }
  return out;
}

int RefusedCharacter(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  for (const char c : name) {
    if (IsBadByte(static_cast<unsigned char>(c))) return static_cast<unsigned char>(c);
  }
  for (const char c : name) {
    if (IsWildcard(c)) return static_cast<unsigned char>(c);
  }
  return -1;
}

FullName JoinWithDirectory(const ParsedName& parsed, std::string_view root,
                           std::string_view current_directory) {
  FullName out;
  out.error_number = parsed.error_number;
  if (out.error_number != 0) return out;
  // An empty root: the host reaches relative names from the run's folder itself, so a ".."
  // that climbs out of it is kept for the file system to follow.
  const bool from_run_folder = parsed.relative && root.empty();
  std::vector<std::string> base;
  if (parsed.relative) base = SplitHostPath(current_directory);
  for (const std::string& component : parsed.components) {
    if (component == ".") {
      out.given.push_back(component);
      continue;
    }
    if (component == "..") {
      if (!out.components.empty() && out.components.back() != "..") {
        // A component that a later ".." takes back is left out of the name as given with
        // it: the system would need it to be there, the name rules do not.
        out.components.pop_back();
        out.given.resize(out.given_index.back());
        out.given_index.pop_back();
      } else if (!base.empty()) {
        base.pop_back();
        out.given.push_back(component);
      } else if (from_run_folder) {
        out.components.push_back(component);
        out.given_index.push_back(out.given.size());
        out.given.push_back(component);
      } else {
        out.error_number = kBadFileName;  // above the root
        return out;
      }
      continue;
    }
    out.components.push_back(component);
    out.given_index.push_back(out.given.size());
    out.given.push_back(component);
  }
  // A root such as "C:/" where host paths hold drives; taken by substr, so that a root
  // shorter than a drive ("/", or none) is never read past its end.
  const bool drives = root.substr(0, 2).ends_with(':');
  if (parsed.drive != 0 && drives) out.given_start = std::string{parsed.drive, ':'};
  if (!parsed.relative) out.given_start.push_back('/');
  std::string joined(root);
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined += base[i];
  }
  out.base = std::move(joined);
  // The length of the host path that results: base, then "/" and each component (a root
  // brings its own "/", and a name from the run's folder starts with its first component).
  std::size_t length = out.base.size();
  if (!out.components.empty() && (out.base.empty() || out.base.back() == '/')) --length;
  for (const std::string& component : out.components) length += 1 + component.size();
  if (length > kMaxFullPathBytes) out.error_number = kBadFileName;
  out.trailing_separator = parsed.trailing_separator;
  return out;
}

std::string NameAsFound(const FullName& full, const std::vector<std::string>& spellings) {
  std::vector<std::string> parts = full.given;
  for (std::size_t i = 0; i < spellings.size() && i < full.given_index.size(); ++i) {
    if (full.given_index[i] < parts.size()) parts[full.given_index[i]] = spellings[i];
  }
  std::string name = full.given_start;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) name.push_back('/');
    name += parts[i];
  }
  return name;
}

}  // namespace morlack::support
