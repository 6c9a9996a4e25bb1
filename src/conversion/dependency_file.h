// The dependency file that --depfile asks for: one make rule, "OUTPUT.PAT: SCRIPT BINARY...",
// which make includes, ninja reads with deps = gcc and CMake's add_custom_command takes as
// its DEPFILE, so that a build converts again when the script or a binary file it names
// changes. It is written only after a conversion that succeeded, and replaces the file of
// that name in one step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/host.h"
#include "support/errors/where.h"
#include "support/files/channels.h"
#include "support/names/file_names.h"

namespace morlack::conversion {

// The output script a conversion wrote and the files it read, in the order it first opened
// them, each once; each by the name its open reached it under, spelled as on disk.
class Dependencies {
 public:
  void SetTarget(const support::Channels::FoundOnDisk& output);
  // A file read; passed over when that file is listed already.
  void Add(const support::Channels::FoundOnDisk& file);
  // One make rule: the target, a colon, then each file read, names written for make, and
  // an LF.
  std::string MakeRule() const;
  // Whether the file of this identity is the target or one the conversion read.
  bool IsFileOfTheRun(std::uint64_t device, std::uint64_t inode) const;

 private:
  struct File {
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  struct IdentityHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return std::hash<std::uint64_t>{}(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
  };
  File target_;
  std::vector<File> files_;
  // The identities of files_, so that a script of many directives is not checked against
  // every file before it.
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, IdentityHash> identities_;
};

// A name as make reads it in a rule: a blank (with the backslashes before it doubled), "$",
// "#" and ":" escaped as GCC escapes them; the colon of a drive before "/" is left as it
// is, since make for Windows takes "C:/" as a drive.
std::string MakeName(std::string_view name);

// The name given to --depfile, checked before the conversion begins: a name the name rules
// refuse raises as an open would (an empty one 52), a folder's name 75, a name in a folder
// that is not there 76. Returns the name as prepared.
support::FullName CheckDependencyFileName(host::Host& host, std::string_view name,
                                          support::Where where = support::Where::current());

// Writes rule to a new file beside the dependency file, then renames it over the file, so
// that the old file stays whole until the new one replaces it. The name is taken exactly as
// given, as a build tool will look for it. A file the conversion read, and OUTPUT.PAT, are
// never replaced (55). A failure removes the new file and raises; the old file stays.
void ReplaceDependencyFile(host::Host& host, std::string_view name, std::string_view rule,
                           const Dependencies& read,
                           support::Where where = support::Where::current());

}  // namespace morlack::conversion
