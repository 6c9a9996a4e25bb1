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
#include "conversion/run_files.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/place_range.h"
#include "support/errors/reasons.h"

namespace morlack::conversion {
namespace {

using support::Text;

const support::PlaceRange kPlaces(__builtin_FILE(), 5);

constexpr std::size_t kAddressWidth = 5;  // the "$" and four digits
constexpr std::size_t kDigits = 4;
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

// Writes the listing of the binary channel's first length bytes to output_channel. Bytes
// the file no longer has when they are read (it shrank under us) are listed as zero bytes.
void WriteListing(support::Channels& channels, std::uint64_t length, int output_channel) {
  const std::size_t block =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kExpansionBlockSize));
  // A listing of more than one block takes several writes; disk space set aside for all
  // of it (and the CR LF that ends the directive's line) at once spares the file system
  // finding blocks for each page of each write.
  if (length > block) channels.ReserveSpace(output_channel, ListingSize(length) + 2);
  const PageAlignedBuffer bytes = MakePageAlignedBuffer(block);
  const PageAlignedBuffer listing = MakePageAlignedBuffer(ListingCapacity(block) + kPageSize);
  std::uint64_t position = channels.Position(output_channel);
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - offset, block));
    const std::size_t got = channels.ReadBlock(kBinaryChannel, offset, bytes.get(), count);
    if (got < count) std::memset(bytes.get() + got, 0, count - got);
    char* const out = listing.get() + position % kPageSize;
    const std::size_t size =
        FormatListing(reinterpret_cast<const unsigned char*>(bytes.get()), count, offset, out);
    channels.Write(output_channel, std::string_view(out, size), false);
    offset += count;
    position += size;
  }
}

}  // namespace

DirectiveFields CutDirectiveFields(const Text& line) {
  const long dollar = support::Find(line, "$");
  if (dollar == 0) {
    support::RaiseError(support::kIllegalFunctionCall, {support::kCauseNoAddress, ""});
  }
  DirectiveFields fields;
  fields.address = TrimBlanks(support::Substring(line, dollar, kAddressWidth));
  fields.after_dollar = support::Substring(line, dollar + 1, kDigits + 1);
  const long name_length = static_cast<long>(line.length()) - dollar - kCharactersBeforeName;
  if (name_length >= 0) fields.name = TrimBlanks(support::RightPart(line, name_length));
  return fields;
}

std::optional<support::AddressMistake> AddressMistakeOf(const DirectiveFields& fields) {
  const std::string_view after = fields.after_dollar.view();
  if (after.size() <= kDigits) return std::nullopt;  // no name field: a stop of its own
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  };
  support::AddressMistake mistake;
  for (const char c : after.substr(0, kDigits)) {
    mistake.shorter = mistake.shorter || blank(c);
    mistake.not_hex = mistake.not_hex || !hex(c);
  }
  if (!blank(after[kDigits])) mistake.skipped = after[kDigits];
  if (!mistake.not_hex && !mistake.skipped) return std::nullopt;
  mistake.taken = std::string(fields.address.view());
  return mistake;
}

StepResult ExpandDirective(const Text& line, support::RunIo& io, int output_channel,
                           Dependencies& read) {
  support::Channels& channels = *io.channels;
  const DirectiveFields fields = CutDirectiveFields(line);
  channels.Write(output_channel, "%patch ", false);
  channels.Write(output_channel, fields.address.view(), false);

  if (!fields.name) {
    support::RaiseError(support::kIllegalFunctionCall, {support::kCauseNoAddress, ""});
  }
  if (const auto mistake = AddressMistakeOf(fields)) io.diagnostics.SetAddressMistake(*mistake);
  const Text& name = *fields.name;
  io.diagnostics.SetDirectiveName(name.view());
  if (name.empty()) {
    // Refused as the open refuses an empty name, after the same write-out.
    channels.WriteOutWholeBlocks();
    support::RaiseError(support::kBadFileNameOrNumber, {support::kCauseNoFileName, ""});
  }
  channels.Open(name, kBinaryChannel, support::Mode::kBinary);
  const std::uint64_t length = channels.Length(kBinaryChannel);
  if (length == 0) {
    // The message and the wait come first; a close that fails is reported after them. The
    // open created nothing, so nothing is removed.
    io.console.Print({"Cannot find file ", name.view()}, /*end_line=*/true);
    io.diagnostics.ReportDirectiveFileNotFound(channels.HasFile(kBinaryChannel),
                                               io.keyboard.is_terminal());
    KeyboardWait(io.console, io.keyboard);
    channels.CloseAll();
    return StepResult::kNotFound;
  }

  read.Add(channels.OnDisk(kBinaryChannel));
  io.console.Print({"Writing ", name.view(), " to patch..."});
  WriteListing(channels, length, output_channel);
  channels.Close(kBinaryChannel);
  channels.Write(output_channel, "", true);
  io.console.Print({"done."}, /*end_line=*/true);
  io.diagnostics.EndDirective();
  return StepResult::kDone;
}

}  // namespace morlack::conversion
