// The entries of one folder, in an arena with an index (folder_entries.h).
#include "support/names/folder_entries.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

// The index's slots that hold no entry, and those whose entry was taken out (they stay
// taken, so that the slots after them are still reached).
constexpr std::uint32_t kFreeSlot = UINT32_MAX;
constexpr std::uint32_t kTakenOutSlot = UINT32_MAX - 1;

// The size of a full chunk. A record with three bytes of length fits in one with any name
// up to kLongestName bytes; no file system has longer names. The references into the chunks
// stay below the two marks above.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr std::size_t kLongestName = kChunkBytes - 3;
constexpr std::size_t kMostChunks = kTakenOutSlot / kChunkBytes;

// The first chunk starts this small and doubles, so that a small folder takes little.
constexpr std::size_t kFirstChunkBytes = 256;

std::uint64_t HashIgnoringCase(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(UpperCaseByte(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// Where the slots of a hash begin, in a table of a power of two slots (16 or more): the
// high bits of the hash times a constant of mixed bits, so that every bit of the hash counts.
std::size_t FirstSlot(std::uint64_t hash, std::size_t slot_count) {
  const int shift = 64 - std::countr_zero(slot_count);
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift);
}

// A record in the arena: the name's length (7 bits a byte, low bits first, the top bit set
// on every byte but the last), then the name's bytes.
std::size_t RecordBytes(std::size_t name_length) {
  return (name_length < (1u << 7) ? 1 : name_length < (1u << 14) ? 2 : 3) + name_length;
}

std::string_view NameOfRecord(const char* bytes) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*bytes++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return {bytes, length};
}

// A byte of a name's hash, kept beside its slot, so that the slots of most other names are
// passed over without reading their names.
std::uint8_t TagOf(std::uint64_t hash) { return static_cast<std::uint8_t>(hash & 0xFF); }

}  // namespace

void FolderEntries::Clear() {
  chunks_.clear();
  unindexed_ = 0;
  unindexed_count_ = 0;
  slots_ = std::vector<Reference>();  // given back: the next read may be of another size
  tags_ = std::vector<std::uint8_t>();
  live_ = 0;
  occupied_ = 0;
}

void FolderEntries::Take(std::string_view name) {
  if (name.size() > kLongestName) throw std::bad_alloc();
  const std::size_t record = RecordBytes(name.size());
  if (chunks_.empty() || chunks_.back().used + record > kChunkBytes) {
    if (chunks_.size() == kMostChunks) throw std::bad_alloc();
    chunks_.emplace_back();
  }
  Chunk& chunk = chunks_.back();
  if (chunk.used + record > chunk.capacity) {
    // Every chunk but the first is started only when the one before is full.
    const std::size_t capacity =
        chunks_.size() > 1
            ? kChunkBytes
            : std::min(kChunkBytes, std::bit_ceil(std::max({chunk.used + record, 2 * chunk.capacity,
                                                            kFirstChunkBytes})));
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (chunk.used != 0) std::memcpy(bytes.get(), chunk.bytes.get(), chunk.used);
    chunk.bytes = std::move(bytes);
    chunk.capacity = capacity;
  }
  char* at = chunk.bytes.get() + chunk.used;
  std::size_t left = name.size();
  for (; left >= 0x80; left >>= 7) *at++ = static_cast<char>(0x80 | (left & 0x7F));
  *at++ = static_cast<char>(left);
  std::memcpy(at, name.data(), name.size());
  chunk.used += record;
  ++unindexed_count_;
}

void FolderEntries::Index() {
  Reserve(unindexed_count_);
  std::size_t chunk = unindexed_ / kChunkBytes;
  std::size_t offset = unindexed_ % kChunkBytes;
  for (; chunk < chunks_.size(); ++chunk, offset = 0) {
    while (offset < chunks_[chunk].used) {
      const auto reference = static_cast<Reference>(chunk * kChunkBytes + offset);
      Place(reference);
      offset += RecordBytes(NameAt(reference).size());
    }
  }
  unindexed_ =
      chunks_.empty()
          ? 0
          : static_cast<Reference>((chunks_.size() - 1) * kChunkBytes + chunks_.back().used);
  unindexed_count_ = 0;
}

void FolderEntries::Add(std::string_view name) {
  Take(name);
  Index();
}

void FolderEntries::Remove(std::string_view name) {
  if (slots_.empty()) return;
  const std::uint64_t hash = HashIgnoringCase(name);
  const std::size_t last = slots_.size() - 1;
  for (std::size_t slot = FirstSlot(hash, slots_.size()); slots_[slot] != kFreeSlot;
       slot = (slot + 1) & last) {
    if (tags_[slot] == TagOf(hash) && slots_[slot] != kTakenOutSlot &&
        NameAt(slots_[slot]) == name) {
      slots_[slot] = kTakenOutSlot;
      --live_;
      return;
    }
  }
}

void FolderEntries::FindIgnoringCase(std::string_view name, std::vector<std::string>* found) const {
  if (slots_.empty()) return;
  const std::uint64_t hash = HashIgnoringCase(name);
  const std::size_t last = slots_.size() - 1;
  for (std::size_t slot = FirstSlot(hash, slots_.size()); slots_[slot] != kFreeSlot;
       slot = (slot + 1) & last) {
    if (tags_[slot] != TagOf(hash) || slots_[slot] == kTakenOutSlot) continue;
    const std::string_view entry = NameAt(slots_[slot]);
    if (EqualIgnoringCase(entry, name)) found->emplace_back(entry);
  }
}

std::string_view FolderEntries::NameAt(Reference reference) const {
  return NameOfRecord(chunks_[reference / kChunkBytes].bytes.get() + reference % kChunkBytes);
}

void FolderEntries::Reserve(std::size_t more) {
  if (!slots_.empty() && 2 * (occupied_ + more) <= slots_.size()) return;
  // Entries taken out are left behind: only those in the index take a slot again.
  const std::vector<Reference> old = std::move(slots_);
  slots_.assign(std::bit_ceil(std::max<std::size_t>(2 * (live_ + more), 16)), kFreeSlot);
  tags_.assign(slots_.size(), 0);
  live_ = 0;
  occupied_ = 0;
  for (const Reference reference : old) {
    if (reference != kFreeSlot && reference != kTakenOutSlot) Place(reference);
  }
}

void FolderEntries::Place(Reference reference) {
  const std::uint64_t hash = HashIgnoringCase(NameAt(reference));
  const std::size_t last = slots_.size() - 1;
  std::size_t slot = FirstSlot(hash, slots_.size());
  while (slots_[slot] != kFreeSlot) slot = (slot + 1) & last;
  slots_[slot] = reference;
  tags_[slot] = TagOf(hash);
  ++live_;
  ++occupied_;
}

}  // namespace morlack::support
