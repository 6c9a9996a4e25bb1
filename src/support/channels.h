// File channels: every file the program touches is opened under a channel number (1 to
// 255) in one of three modes and used through that number. No operation returns an
// error: a failure raises the error number of the host mapping at the caller's place
// (the `where` argument, which defaults to the call site).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "host/host.h"
#include "support/text.h"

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

  // Binary: read/write, falling back to write-only, then read-only; a missing file is
  // created empty. Output: the file is replaced (its old content is cut at the first
  // write-out, the length query or the close). Input: a missing file raises 53.
  void Open(const Text& name, int channel, Mode mode, Where where = Where::current());
  // Whether the open of this channel created its file (it did not exist before).
  bool CreatedByOpen(int channel) const;
  bool IsOpen(int channel) const;

  // The file's length in bytes; for an output channel pending output is written first.
  std::uint64_t Length(int channel, Where where = Where::current());

  // Replaces the variable's bytes by the file's bytes from position (1 = first byte);
  // bytes past the end of the file become zero bytes.
  void ReadAt(int channel, std::int64_t position, Text& variable, Where where = Where::current());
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

  // Appends bytes, then CR LF when line_end is set. Large writes bypass the buffer.
  void Write(int channel, std::string_view bytes, bool line_end, Where where = Where::current());

  // The next line of an input channel (CR, CR LF end a line; NUL dropped; byte 26 ends
  // the file). live_text_bytes is what the program's other text values hold at the time,
  // for the text store check (error 14).
  Text ReadLine(int channel, std::size_t live_text_bytes, Where where = Where::current());
  // True when no byte can be read any more, or the next byte is 26.
  bool AtEnd(int channel, Where where = Where::current());

  // Closes the listed channels that are open; an empty list closes all of them. A
  // channel whose write-out fails is released first, then the error is raised.
  void Close(std::initializer_list<int> channels, Where where = Where::current());
  void CloseAll(Where where = Where::current());

  // Deletes the named file, or every ordinary file matching a "*" / "?" pattern in the
  // last component.
  void Delete(const Text& name, Where where = Where::current());

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morlack::support
