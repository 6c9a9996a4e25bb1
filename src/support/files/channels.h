// File channels: every file the program touches is opened under a channel number (1 to
// 255) in one of three modes and used through that number. No operation returns an
// error: a failure raises the error number of the host mapping at the caller's place
// (the `where` argument, which defaults to the call site).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host.h"
#include "support/text/text.h"

namespace morlack::support {

enum class Mode { kInput, kOutput, kBinary };

class Channels {
 public:
  static constexpr int kFirstChannel = 1;
  static constexpr int kLastChannel = 255;

  explicit Channels(host::Host& host);
  // Releases any handle still open without writing pending output: the program's ends
  // close channels explicitly, so this only runs after a failure of the tests' own.
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // Whole blocks of pending output are written out first (WriteOutWholeBlocks).
  // Binary: opened for reading only; a missing file is not created, it has length 0, and
  // so has a file that is not a regular file, which is not opened. A binary open of the
  // file an output channel writes, by any name, raises 55.
  // Output: the file is replaced (its old content is cut at the first write-out or at the
  // close); an existing link is followed. Input: a missing file raises 53. An output open
  // of the file standard output writes to raises 55, as for a file open under a channel.
  void Open(const Text& name, int channel, Mode mode, Where where = Where::current());
  // Output to a file made anew (whole blocks of pending output written out first, as for
  // Open): the entry the name's lookup finds, the first in byte order of its spellings, is
  // removed (a link itself, never what it names), and the file is created exclusively,
  // upper-cased, without following links; other spellings of the name are other files and
  // are left alone. Refused first, with nothing removed: an entry that is a file in use
  // (55), a folder or a read-only file (75); an entry that reappears before the create (70).
  void OpenNew(const Text& name, int channel, Where where = Where::current());
  // Open, of a file this run made (`made`, from Identity): it must still be that file, as
  // the opened file's own status tells; if another file took its place, or none, 53 is
  // raised and the other file is left as it is.
  void OpenOwn(const Text& name, int channel, Mode mode, host::FileIdentity made,
               Where where = Where::current());
  bool IsOpen(int channel) const;
  // The open input and output channels, whose buffers the text store counts.
  std::size_t OpenTextChannels() const;

  // The length in bytes of a channel's file, as the open found it.
  std::uint64_t Length(int channel, Where where = Where::current());
  // Whether a file was there for the channel's open: a binary channel on a missing file
  // has length 0 as an empty one has, and so has one on a file that is not a regular file
  // (a FIFO, a socket, a device), which a binary open never opens.
  bool HasFile(int channel, Where where = Where::current());
  // The identity of the file the channel has open, which stays that file's alone: a second
  // handle on it is kept until the channel table goes, so that the system cannot give a
  // file made after its removal the same identity. A handle that cannot be had raises as
  // a create does (67 when no descriptor is left).
  host::FileIdentity KeepFile(int channel, Where where = Where::current());

  // The file a channel's open found: its name as the open was given it with each component
  // spelled as its entry on disk, and its identity (both 0 for a binary channel on a
  // missing file).
  struct FoundOnDisk {
    std::string_view name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  FoundOnDisk OnDisk(int channel, Where where = Where::current());

  // Reads up to count bytes of a binary channel from the 0-based offset into buffer, as
  // few host reads as it takes; returns the bytes read, less than count only at the end.
  std::size_t ReadBlock(int channel, std::uint64_t offset, char* buffer, std::size_t count,
                        Where where = Where::current());

  // Where the next byte written to an output channel lands in its file (0 = first byte).
  std::uint64_t Position(int channel, Where where = Where::current());
  // Asks for disk space for the next length bytes of an output channel to be set aside,
  // so that a long listing is written into blocks found at once. A refusal is ignored:
  // a full disk still shows at the writes. Space set aside and not written by the time
  // the channel is closed or released is given back.
  void ReserveSpace(int channel, std::uint64_t length, Where where = Where::current());

  // Writes out every whole 512-byte block pending on any output channel; a shorter tail
  // stays pending. Done before each open and, through the console's hook that the program
  // sets, before each console message, so that a failing write shows at the same point of
  // the console's transcript as it would if output were written out whenever a block is
  // full (only what a file holds after the failure may differ).
  void WriteOutWholeBlocks(Where where = Where::current());

  // Appends bytes to an output channel, then CR LF when line_end is set. Large writes
  // bypass the buffer.
  void Write(int channel, std::string_view bytes, bool line_end, Where where = Where::current());

  // The next line of an input channel, by the rules of line_reader.h (CR, CR LF end a
  // line; NUL dropped; byte 26 ends the file). A line of 32,767 bytes or more raises 5.
  Text ReadLine(int channel, Where where = Where::current());
  // True when no byte can be read any more, or the next byte is 26.
  bool AtEnd(int channel, Where where = Where::current());

  // Closes the channel when it is open. A channel whose write-out fails is released
  // first, then the error is raised.
  void Close(int channel, Where where = Where::current());
  void CloseAll(Where where = Where::current());

  // Deletes the named ordinary file.
  void Delete(const Text& name, Where where = Where::current());
  // Delete, of a file this run made: only while the name's entry is still that file itself
  // (not a link to it); otherwise 53, and the entry is left as it is.
  void DeleteOwn(const Text& name, host::FileIdentity made, Where where = Where::current());

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

}  // namespace morlack::support
