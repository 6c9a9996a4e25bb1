// What one run has learnt of the host's folders, so that a name is not found by reading its
// whole folder again for every open: the entries of each folder read, indexed by their
// letters ignoring case, and where the names of each drive start.
//
// A folder's entries are used again only while the folder's identity and times are the ones
// seen when it was read, and only when the read came later than the folder's last change
// by more than the clock's granularity: a change in the same tick as the read would leave
// the times as they were. For the same reason a folder this run has just made or removed
// an entry in is read again at its next lookup: another process's change in the same tick
// as ours could not be told from ours.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"

namespace morlack::support {

class FolderCache {
 public:
  // The entries of a folder that equal a name ignoring ASCII case.
  struct Matches {
    // The host's code of the status query or the listing of the folder that failed; 0 when
    // both went well.
    int host_code = 0;
    std::vector<std::string> entries;  // in byte order
  };
  Matches FindEntries(host::Host& host, const std::string& directory, std::string_view name);

  // This run made or removed the entry at path (a directory, "/", the entry's name).
  void Changed(const std::string& path);

  // Host::FindNameStart, asked once per drive for relative names (the current directory is
  // part of the answer); a failure is not kept.
  host::Outcome FindNameStart(host::Host& host, char drive, bool relative, host::NameStart* start);

 private:
  struct Folder {
    host::FileInfo seen;   // the folder's status just before its entries were read
    bool trusted = false;  // the read began later than the folder's last change
    std::vector<std::string> names;
    // The hash of each name's letters in one case, with the name's place, sorted.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> index;
  };

  static bool Unchanged(const host::FileInfo& seen, const host::FileInfo& now);
  static bool ReadAfterChange(const host::FileInfo& seen, std::int64_t read_at);
  // Lists the folder; returns the host's code of a failed listing, 0 on success.
  int Read(host::Host& host, Folder& folder, const std::string& directory);

  std::map<std::string, Folder> folders_;
  std::map<char, host::NameStart> name_starts_;  // of relative names, by drive
};

}  // namespace morlack::support
