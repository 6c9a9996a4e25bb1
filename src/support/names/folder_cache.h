// What one run has read of the host's folders, so that a name is not found by reading its
// whole folder again for every open: the entries of each folder, indexed by their letters
// ignoring case, and where the names of each drive start.
//
// A folder's entries are used again while the folder's identity and times are the ones seen
// when they were read, and only while a later change would show in those times: the read
// began later than the folder's last change by more than the clock's granularity (a change
// in the same tick as the read would leave the times as they were).
//
// The run's own creates and removals are made here, so that a folder read before need not
// be read again after each of them: the folder is checked to be as it was read, the change
// is made, the entry is added or taken out and the folder's new times are noted. Another
// process's change in the same tick of the file system's clock as one of the run's own
// cannot be told from it by the times everywhere (recent Linux kernels stamp a change that
// follows a status query apart), so entries kept up this way serve for the clock's
// granularity after the change, and a lookup after that reads the folder again. A folder that keeps
// its times in whole seconds is read again after every change of the run's own.
//
// A large folder (64 KiB and more) is not read for a name whose spellings cost less to ask
// for one by one than the folder's read (its size in bytes tells what the read costs):
// FindEntries then leaves the lookup to ask for them. The spellings asked for in a folder (and
// the open of it each such lookup makes) count against its read, and once they would reach it,
// the folder is read, so that many such lookups cost at most about twice the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "support/names/folder_entries.h"

namespace morlack::support {

class FolderCache {
 public:
  // The entries of a folder that equal a name ignoring ASCII case.
  struct Matches {
    // The host's code of the status query or the listing of the folder that failed; 0 when
    // both went well.
    int host_code = 0;
    std::vector<std::string> entries;  // in byte order
    // The folder was not read: its size makes asking for the name's spellings cheaper.
    bool ask_spellings = false;
  };
  Matches FindEntries(host::Host& host, const std::string& directory, std::string_view name);

  // The run's own changes to a folder. Each returns the host's outcome of the change, or of
  // the status query of the folder around it when that failed: before the change, nothing
  // is changed; after it, a file just created is closed again (and stays).
  // Creates the file at path, which must not exist yet, open for writing (as
  // OpenOptions::create_new); the value is its handle, and *info the new file's status.
  host::Outcome CreateNewFile(host::Host& host, const std::string& path, host::FileInfo* info);
  // Removes the entry at path (Host::Delete); with `expected`, only while it is that file
  // (Host::DeleteIfSame).
  host::Outcome RemoveEntry(host::Host& host, const std::string& path,
                            std::optional<host::FileIdentity> expected = std::nullopt);

  // Host::FindNameStart, asked once per drive for relative names (the current directory is
  // part of the answer); a failure is not kept.
  host::Outcome FindNameStart(host::Host& host, char drive, bool relative, host::NameStart* start);

 private:
  struct Folder {
    host::FileInfo seen;  // the folder's status that the entries go with
    // The entries are the folder's as of `seen`, a change after it would show in the
    // folder's times, and the host's clock has not passed trusted_until.
    bool trusted = false;
    std::int64_t trusted_until = 0;
    // The folder's status just after the run's own last change of it, and the clock then.
    bool changed_by_run = false;
    host::FileInfo after_own_change;
    std::int64_t own_change_at = 0;
    FolderEntries entries;
  };
  // Where an entry is: its folder's path as the lookup names it, and its name there.
  struct EntryPath {
    std::string directory;
    std::string name;
  };
  // What a change of the run's own goes with: the folder's record, when there is one.
  struct OwnChange {
    Folder* folder = nullptr;
    bool current = false;  // the entries were the folder's just before the change
  };

  static bool SameFolder(const host::FileInfo& seen, const host::FileInfo& now);
  static bool Unchanged(const host::FileInfo& seen, const host::FileInfo& now);
  static bool ReadAfterChange(const host::FileInfo& seen, std::int64_t read_at);
  static bool LastChangeWasOwn(const Folder& folder, const host::FileInfo& now);
  static bool Usable(host::Host& host, const Folder& folder, const host::FileInfo& now);
  static EntryPath EntryPathOf(const std::string& path);
  // Whether the name's spellings are to be asked for in place of a read of the folder whose
  // status is now; counts them against the folder's read when they are.
  bool AskSpellingsInstead(const std::string& directory, const host::FileInfo& now,
                           std::string_view name);
  // Lists the folder whose status is now; returns the host's code of a failed listing.
  int Read(host::Host& host, Folder& folder, const std::string& directory,
           const host::FileInfo& now);

  host::Outcome BeforeOwnChange(host::Host& host, const EntryPath& entry, OwnChange* change);
  host::Outcome AfterOwnChange(host::Host& host, const EntryPath& entry, const OwnChange& change,
                               bool created);

  std::map<std::string, Folder> folders_;
  // The spellings asked for in each folder in place of its read.
  std::map<std::string, std::uint64_t> spellings_asked_;
  std::map<char, host::NameStart> name_starts_;  // of relative names, by drive
};

}  // namespace morlack::support
