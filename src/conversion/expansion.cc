// The expansion of one patchfile directive into a "%patch" listing. The binary file is
// streamed: read in blocks, each block formatted into one reused buffer and written with
// one channel write, so memory does not grow with the file.
#include "conversion/expansion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "conversion/keyboard_wait.h"
#include "conversion/listing.h"

namespace morlack::conversion {
namespace {

using support::Text;

constexpr std::size_t kAddressWidth = 5;  // the "$" and four digits
// The address and one separator character stand between the "$" and the name.
constexpr long kCharactersBeforeName = 5;

Text TrimBlanks(const Text& text) { return support::TrimTrailing(support::TrimLeading(text)); }

// The kernel copies between a buffer and the page cache at a fraction of its speed when
// the two stand at slightly different offsets within a page (on x86 processors with fast
// string moves, a difference of 1 to 31 bytes). So the binary's blocks are read into a
// page-aligned buffer at page-aligned offsets, and each block's listing is placed at the
// offset within a page where it lands in the output file.
constexpr std::size_t kPageSize = 4096;

struct PageAlignedDelete {
  void operator()(char* buffer) const { ::operator delete[](buffer, std::align_val_t{kPageSize}); }
};
using PageAlignedBuffer = std::unique_ptr<char[], PageAlignedDelete>;

PageAlignedBuffer MakePageAlignedBuffer(std::size_t size) {
  return PageAlignedBuffer(static_cast<char*>(::operator new[](size, std::align_val_t{kPageSize})));
}

// The listing's length for a binary of length bytes: the items, a line break after every
// sixteenth byte, and the CR LF that ends the directive's line.
std::uint64_t ListingLength(std::uint64_t length) {
  return length * kItemSize + length / 16 * kLineBreakSize + 2;
}

// Writes the listing of channel 3's first length bytes to channel 2. Bytes the file no
// longer has when they are read (it shrank under us) are listed as zero bytes.
void WriteListing(support::Channels& channels, std::uint64_t length) {
  const std::size_t block =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kExpansionBlockSize));
  // A listing of more than one block takes several writes; disk space set aside for all
  // of it at once spares the file system finding blocks for each page of each write.
  if (length > block) channels.ReserveSpace(2, ListingLength(length));
  const PageAlignedBuffer bytes = MakePageAlignedBuffer(block);
  const PageAlignedBuffer listing = MakePageAlignedBuffer(ListingCapacity(block) + kPageSize);
  std::uint64_t position = channels.Position(2);
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - offset, block));
    const std::size_t got = channels.ReadBlock(3, offset, bytes.get(), count);
    if (got < count) std::memset(bytes.get() + got, 0, count - got);
    char* const out = listing.get() + position % kPageSize;
    const std::size_t size =
        FormatListing(reinterpret_cast<const unsigned char*>(bytes.get()), count, offset, out);
    channels.Write(2, std::string_view(out, size), false);
    offset += count;
    position += size;
  }
}

}  // namespace

Text AddressField(const Text& line) {
  const long dollar = support::Find(line, "$");
  return TrimBlanks(support::Substring(line, dollar, kAddressWidth));
}

Text NameField(const Text& line) {
  const long dollar = support::Find(line, "$");
  const long count = static_cast<long>(line.length()) - dollar - kCharactersBeforeName;
  return TrimBlanks(support::RightPart(line, count));
}

StepResult WritePatchFile(ProgramState& state) {
  support::Channels& channels = state.channels;
  support::Console& console = state.console;

  const Text address = AddressField(state.line);
  channels.Write(2, "%patch ", false);
  channels.Write(2, address.view(), false);

  const Text name = NameField(state.line);
  channels.Open(name, 3, support::Mode::kBinary);
  const std::uint64_t length = channels.Length(3);
  if (length == 0) {
    // A file this open created is removed before anything is shown, so that a wait that
    // fails or is broken off leaves no empty file behind; a user's own empty file stays.
    const bool created = channels.CreatedByOpen(3);
    if (created) {
      channels.CloseAll();
      channels.Delete(name);
    }
    console.Print("Cannot find file ");
    console.Print(name.view());
    console.EndLine();
    KeyboardWait(state.host, console, state.line);
    channels.CloseAll();
    return StepResult::kNotFound;
  }

  console.Print("Writing ");
  console.Print(name.view());
  console.Print(" to patch...");
  WriteListing(channels, length);
  channels.Close({3});
  channels.Write(2, "", true);
  console.Print("done.");
  console.EndLine();
  return StepResult::kDone;
}

}  // namespace morlack::conversion
