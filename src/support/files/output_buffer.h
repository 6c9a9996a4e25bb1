// The output of a channel on its way to its file: bytes held until the buffer is full, a
// whole-block write-out or the close; the old content of a file being replaced cut away
// only at the first write-out; and disk space set aside ahead of a long write, a bounded
// stretch at a time. Nothing here raises: a host call that fails comes back as its Outcome
// (the host code in `error`), and the channel table (channels.h) turns it into the error number
// at its caller's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace morlack::support {

class OutputBuffer {
 public:
  // The bytes held. Bytes that do not fit beside what is pending send it out first, and
  // go straight out too when they are this many or more.
  static constexpr std::size_t kCapacity = 64 * 1024;
  // The unit of WriteOutWholeBlocks.
  static constexpr std::size_t kWriteOutBlock = 512;
  // The most space set aside ahead of the bytes written out, so that a run ended without
  // giving it back (killed outright) leaves no more than this past the file's end. More is
  // set aside once less than half of it is left.
  static constexpr std::uint64_t kMostSetAsideAhead = std::uint64_t{64} << 20;

  // A buffer of nothing, for a channel that is not an output channel.
  OutputBuffer() = default;
  // Writes to the file open under handle from its start. With cut_first, the file's old
  // content is cut away at the first write-out (or at WriteOutAll with nothing pending).
  OutputBuffer(host::Host& host, int handle, bool cut_first);

  // Where the next byte appended lands in the file (0 = the first byte).
  std::uint64_t Position() const { return written_ + pending_.size(); }

  host::Outcome Append(std::string_view bytes);
  // Writes out every whole block pending; a shorter tail stays.
  host::Outcome WriteOutWholeBlocks();
  // Writes out everything pending, and makes the cut if it is still due.
  host::Outcome WriteOutAll();

  // Asks for disk space for the next length bytes to be set aside, never more than
  // kMostSetAsideAhead past the bytes written out: the rest follows as the writes go on.
  // Best effort: a refusal is ignored, since a full disk still shows at the writes, and ends
  // the request. Before the cut, the request waits for it, since cutting the file gives
  // such space back.
  void ReserveSpace(std::uint64_t length);
  // Gives back space set aside past what was written, which the file would otherwise keep
  // after its close; best effort, like the reservation.
  void GiveBackSpace();

 private:
  host::Outcome WriteOut(const char* bytes, std::size_t size);
  // Before coming bytes are written out: sets more of the space asked for aside when what is
  // set aside ahead of them runs short.
  void SetMoreAside(std::size_t coming);

  host::Host* host_ = nullptr;
  int handle_ = -1;
  std::string pending_;  // bytes not yet written out
  bool cut_pending_ = false;
  std::uint64_t written_ = 0;  // the bytes written out
  // The end of the space set aside, and the space asked for (none once it is all set aside
  // or refused).
  std::uint64_t reserved_end_ = 0;
  std::uint64_t wanted_start_ = 0;
  std::uint64_t wanted_end_ = 0;
};

}  // namespace morlack::support
