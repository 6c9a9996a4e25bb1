// The expansion of one patchfile directive into a "%patch" listing. The binary file is
// streamed: read in blocks, each block formatted into one reused buffer and written with
// one channel write, so memory does not grow with the file.
#include "conversion/expansion.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "conversion/keyboard_wait.h"
#include "conversion/listing.h"
#include "conversion/run_files.h"
#include "support/place_range.h"

namespace morlack::conversion {
namespace {

using support::Text;

const support::PlaceRange kPlaces(__builtin_FILE(), 5);

constexpr std::size_t kAddressWidth = 5;  // the "$" and four digits
// The address and one separator character stand between the "$" and the name.
constexpr long kCharactersBeforeName = 5;

Text TrimBlanks(const Text& text) { return support::TrimTrailing(support::TrimLeading(text)); }

// Writes the listing of the binary channel's first length bytes to output_channel. Bytes
// the file no longer has when they are read (it shrank under us) are listed as zero bytes.
void WriteListing(support::Channels& channels, std::uint64_t length, int output_channel) {
  const std::size_t block =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kExpansionBlockSize));
  const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(block);
  const auto listing = std::make_unique_for_overwrite<char[]>(ListingCapacity(block));
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - offset, block));
    const std::size_t got =
        channels.ReadBlock(kBinaryChannel, offset, reinterpret_cast<char*>(bytes.get()), count);
    if (got < count) std::memset(bytes.get() + got, 0, count - got);
    const std::size_t size = FormatListing(bytes.get(), count, offset, listing.get());
    channels.Write(output_channel, std::string_view(listing.get(), size), false);
    offset += count;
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

StepResult WritePatchFile(const Text& line, support::Channels& channels, int output_channel,
                          support::Console& console, support::Keyboard& keyboard) {
  const Text address = AddressField(line);
  channels.Write(output_channel, "%patch ", false);
  channels.Write(output_channel, address.view(), false);

  const Text name = NameField(line);
  channels.Open(name, kBinaryChannel, support::Mode::kBinary);
  const std::uint64_t length = channels.Length(kBinaryChannel);
  if (length == 0) {
    // The message and the wait come first; a close that fails is reported after them. The
    // open created nothing, so nothing is removed.
    console.Print("Cannot find file ");
    console.Print(name.view());
    console.EndLine();
    KeyboardWait(console, keyboard);
    channels.CloseAll();
    return StepResult::kNotFound;
  }

  console.Print({"Writing ", name.view(), " to patch..."});
  WriteListing(channels, length, output_channel);
  channels.Close(kBinaryChannel);
  channels.Write(output_channel, "", true);
  console.Print({"done."}, /*end_line=*/true);
  return StepResult::kDone;
}

}  // namespace morlack::conversion
