// Looking a name up on the host: each component is found in its directory ignoring ASCII
// letter case, so that two names that differ only in case name one file. Where the file
// system ignores case itself, the name goes to it as given. This sits on the two below it:
// the rules that take a name apart (file_names.h) and what a run has read of each folder
// (folder_cache.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "support/errors/errno_map.h"
#include "support/names/file_names.h"
#include "support/names/folder_cache.h"

namespace morlack::support {

// ParseFileName, then JoinWithDirectory with where the host says the name starts. A drive
// that does not exist, or a current directory that cannot be found out, gives 68; a name
// the system reserves for a device gives 54. With folders, where a drive's names start is
// asked once for all the names of a run.
FullName PrepareFileName(host::Host& host, std::string_view name, FolderCache* folders = nullptr);

// The host path of a full name with its components as given, looked up in no folder: the
// file a tool that matches names exactly finds under that name.
std::string PathAsGiven(const FullName& full);

// The outcome of looking a full name up on the host.
struct ResolvedName {
  int error_number = 0;
  int host_code = 0;  // the host's refusal behind error_number, 0 when the names tell it
  // The directory that holds the last component, and the last component: the entry that
  // matched it ignoring case, or the component upper-cased when nothing matched (the name a
  // create uses).
  std::string directory;
  std::string last;
  bool exists = false;  // an entry matched the last component
  // For each of the name's components, the entry that matched it (the last one: `last`);
  // as given where the file system ignores case itself.
  std::vector<std::string> spellings;

  std::string path() const;
};

// Looks up every component under full.base, ignoring ASCII case; of several matches the
// first in byte order wins. In a folder that may be searched but not listed, a component
// is found only as given or, failing that, in upper case. Where the file system ignores
// case itself, only the folder that holds the last component and the last component are
// asked about, as given. A missing last component is upper-cased. A missing or
// non-directory component on the way gives 76; any other refusal of the host is mapped as
// one of `operation` (the lookup is part of it: a directory listing that finds no free
// descriptor is reported as the open would be). With folders, a folder read before is not
// read again while it has not changed.
ResolvedName LookUp(host::Host& host, const FullName& full,
                    FileOperation operation = FileOperation::kLookup,
                    FolderCache* folders = nullptr);

// A name found on the host, and what is at its path.
struct FoundFile {
  int error_number = 0;    // of the name rules or of the lookup
  int host_code = 0;       // the host's refusal behind error_number, 0 when the names tell it
  int stat_host_code = 0;  // the host's code when what is at the path could not be asked
  std::string path;
  // The name as given with each component spelled as its entry on disk (NameAsFound): what
  // a build tool, which matches names exactly, is to be told the run read.
  std::string name_as_found;
  bool exists = false;  // an entry matched; a link to nothing counts as missing
  host::FileInfo info;  // when it exists
};

// LookUp as one of `operation`, and the status of what is at the path. An error of the
// name rules in `full` comes back as it is. A last component given in upper case, which no
// other spelling can come before, is asked for first: when it leads to a file, that status is
// the answer and the folder is neither read nor asked for its status.
FoundFile FindFile(host::Host& host, const FullName& full, FileOperation operation,
                   FolderCache* folders = nullptr);

}  // namespace morlack::support
