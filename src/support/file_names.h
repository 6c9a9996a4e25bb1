// File names: how a name given to an open or a delete becomes a host path. The pure rules
// (the drive, separators, bad bytes, patterns, "." and "..", lengths, device names) are kept
// apart from the lookup on the host, which finds each component in its directory ignoring
// ASCII letter case, so that two names that differ only in case name one file. Where the
// file system ignores case itself, the name goes to it as given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "support/errno_map.h"

namespace morlack::support {

enum class NameUse { kOpen, kDelete };

inline constexpr std::size_t kMaxFullPathBytes = 4096;
inline constexpr std::size_t kMaxComponentBytes = 255;

// A name taken apart by the rules that need nothing from the host.
struct ParsedName {
  int error = 0;   // an error number, 0 when the name passed
  char drive = 0;  // the upper-case letter of a name that begins "X:", 0 when none
  bool relative = false;
  bool pattern = false;             // "*" or "?" in the last component (delete only)
  bool trailing_separator = false;  // the name ends in "\" or "/": it names a directory
  // The components as given, "." and ".." still in, empty ones left out.
  std::vector<std::string> components;
};

// Whether name is one of the device names (KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1:, LPT2:,
// LPT3:, PIPE:, any letter case, anything after the colon); returns the error number an open
// of it raises (none of them can be opened here), 0 for an ordinary name.
int DeviceNameError(std::string_view name);

ParsedName ParseFileName(std::string_view name, NameUse use);

// A full name: a host directory taken as it is (from the current directory, or the root)
// and the components of the name that remain to be looked up under it.
struct FullName {
  int error = 0;
  std::string base;  // absolute, no trailing "/" except for a root itself
  std::vector<std::string> components;
  bool pattern = false;
  bool trailing_separator = false;
};

// Puts a name under the root of its drive, a relative one under the drive's current folder
// too, and applies "." and "..". Pure.
FullName JoinWithDirectory(const ParsedName& parsed, const host::NameStart& start);

// ParseFileName, then JoinWithDirectory with where the host says the name starts. A drive
// that does not exist, or a current folder that cannot be found out, gives 68; a name the
// system reserves for a device gives 54.
FullName PrepareFileName(host::Host& host, std::string_view name, NameUse use);

// The outcome of looking a full name up on the host.
struct ResolvedName {
  int error = 0;
  // The directory that holds the last component, and the last component: the entry that
  // matched it ignoring case, or the component upper-cased when nothing matched (the name a
  // create uses), or the pattern itself.
  std::string directory;
  std::string last;
  bool exists = false;  // an entry matched the last component
  bool pattern = false;

  std::string path() const;
};

// Looks up every component under full.base, ignoring ASCII case; of several matches the
// first in byte order wins. Where the file system ignores case itself, only the folder that
// holds the last component and the last component are asked about, as given. A missing or
// non-directory component on the way gives 76; any
// other refusal of the host is mapped as one of `operation` (the lookup is part of it: a
// directory listing that finds no free descriptor is reported as the open would be).
ResolvedName LookUp(host::Host& host, const FullName& full,
                    FileOperation operation = FileOperation::kLookup);

// Whether name matches a pattern of "*" (any run of bytes) and "?" (one byte), ignoring
// ASCII letter case.
bool MatchesPattern(std::string_view pattern, std::string_view name);

bool EqualIgnoringCase(std::string_view a, std::string_view b);
std::string UpperCased(std::string_view text);

}  // namespace morlack::support
