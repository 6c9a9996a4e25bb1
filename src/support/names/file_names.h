// File names: the rules that take a name given to an open or a delete apart and join it to
// the current directory (the drive, separators, bad bytes, "*" and "?", "." and "..",
// lengths, device names). They make no host call (a component's length is counted as
// host::NameComponentLength counts it); the lookup on the host is name_lookup.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morlack::support {

inline constexpr std::size_t kMaxFullPathBytes = 4096;
inline constexpr std::size_t kMaxComponentLength = 255;  // as host::NameComponentLength counts

// A separator between a name's components: "\" or "/".
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A name taken apart by the rules that need nothing from the host.
struct ParsedName {
  int error_number = 0;  // 0 when the name passed
  char drive = 0;        // the upper-case letter of a name that begins "X:", 0 when none
  bool relative = false;
  bool trailing_separator = false;  // the name ends in "\" or "/": it names a directory
  // The components as given, "." and ".." still in, empty ones left out.
  std::vector<std::string> components;
};

// Whether name is one of the device names (KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1:, LPT2:,
// LPT3:, PIPE:, any letter case, anything after the colon); returns the error number an open
// of it raises (none of them can be opened here), 0 for an ordinary name.
int DeviceNameError(std::string_view name);

ParsedName ParseFileName(std::string_view name);

// The first character of name that the rules refuse wherever it stands (a control code, one
// of " + , : ; < = > [ ] |, then "*" or "?"), a drive's colon left out; -1 when the name
// holds none, and whatever is wrong with it lies elsewhere.
int RefusedCharacter(std::string_view name);

// A full name: a host directory taken as it is (from the current directory, or the root)
// and the components of the name that remain to be looked up under it.
struct FullName {
  int error_number = 0;  // 0 when the name passed
  // Absolute, no trailing "/" except for a root itself; or empty: the run's folder, from
  // which the host reaches relative paths (the components may then begin with "..").
  std::string base;
  std::vector<std::string> components;
  bool trailing_separator = false;
  // The name as it was given, to be spelled back with what a lookup found (NameAsFound):
  // what stood before its components, as host paths write it ("/" for a name from the
  // root, a drive such as "D:" only where host paths hold drives); its components as given,
  // "." and ".." in, but for a component that a later ".." takes back, which goes with that
  // ".."; and for each of `components` the given one it is.
  std::string given_start;
  std::vector<std::string> given;
  std::vector<std::size_t> given_index;
};

// The name as it was given, "/" between its components, with each of full.components that
// has a spelling (spellings[i] for full.components[i]) spelled so: the name as a tool that
// matches names exactly must be given it to reach the same file from the same folder.
std::string NameAsFound(const FullName& full, const std::vector<std::string>& spellings);

// Puts a name under root (the root of its drive as a host path, "/" or "C:/"), a relative
// one under the folders of current_directory too (those below root, "/" between them), and
// applies "." and "..". An empty root keeps a relative name relative to the run's folder;
// its length is then the name's own, whatever the depth of the folder.
FullName JoinWithDirectory(const ParsedName& parsed, std::string_view root,
                           std::string_view current_directory);

}  // namespace morlack::support
