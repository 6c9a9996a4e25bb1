// The entries of one folder as a run knows them: every name once, in an arena, and an index
// in which the names that equal a given one ignoring ASCII case are found by a hash of their
// letters in one case.
//
// Kept small because a folder may hold millions of entries: a name takes its own bytes and
// a byte or two of length in the arena, and the index two slots (open addressing, at most
// half full) of four bytes that point straight at the name and a byte of the name's hash
// beside each, so that a lookup reads few names besides the ones it finds. The arena grows
// in chunks that never move, so that growing it never holds the names twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morlack::support {

class FolderEntries {
 public:
  // Forgets every entry.
  void Clear();
  // A name of a listing of the folder. It is found once Index has run. A name longer than
  // 65,533 bytes, which no file system has, is refused as memory that is not there
  // (std::bad_alloc).
  void Take(std::string_view name);
  // Puts every name taken since the last call into the index.
  void Index();
  // An entry made after the folder was read: taken and indexed at once.
  void Add(std::string_view name);
  // Takes out the entry of exactly this name, if there is one.
  void Remove(std::string_view name);
  // Appends to found the entries that equal name ignoring ASCII case, in no particular order.
  void FindIgnoringCase(std::string_view name, std::vector<std::string>* found) const;

 private:
  // Where a name's record (its length and its bytes) starts in the arena: its chunk's
  // number times the size of a full chunk, plus its offset in the chunk.
  using Reference = std::uint32_t;

  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;  // less than a full chunk's only while it is the arena's one chunk
    std::size_t used = 0;
  };

  std::string_view NameAt(Reference reference) const;
  // Makes room in the index for `more` entries, building it again with more slots when it
  // would be more than half full.
  void Reserve(std::size_t more);
  void Place(Reference reference);

  std::vector<Chunk> chunks_;
  Reference unindexed_ = 0;  // the first record that Index has not placed yet
  std::size_t unindexed_count_ = 0;
  std::vector<Reference> slots_;
  std::vector<std::uint8_t> tags_;  // beside each slot, a byte of its name's hash
  std::size_t live_ = 0;            // entries in the index
  std::size_t occupied_ = 0;        // slots not free: the entries and those taken out
};

}  // namespace morlack::support
