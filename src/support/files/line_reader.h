// The lines of an input file. The file's bytes are read from the host a window at a time
// and cut into lines by these rules: CR, or CR LF, ends a line, but a CR that comes right
// after an LF kept in the line is kept too; NUL is dropped; byte 26 ends the file. Nothing
// here raises: what stops a read comes back as a LineStatus, and the channel table
// (channels.h) turns it into the error number at its caller's place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/text/text.h"

namespace morlack::support {

// What stopped a call of the line reader; neither set when nothing did.
struct LineStatus {
  int host_code = 0;      // the host code of a read that failed
  bool too_long = false;  // the line grew longer than LineReader::kLongestLine
  bool ok() const { return host_code == 0 && !too_long; }
};

class LineReader {
 public:
  // The host is asked for this many bytes at a time.
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  // The longest line: one of Text::kMaxLength bytes or more is too long.
  static constexpr std::size_t kLongestLine = Text::kMaxLength - 1;

  // A reader of nothing, for a channel that is not an input channel.
  LineReader() = default;
  // Reads the file open under handle from its current position.
  LineReader(host::Host& host, int handle) : host_(&host), handle_(handle) {}

  // Sets *ended when no byte can be read any more, or the next byte is 26.
  LineStatus AtEnd(bool* ended);
  // The next line, without its line end, in place of what *line held. Meant for a reader
  // that is not at its end; there it gives the empty line.
  LineStatus ReadLine(std::string* line);

 private:
  // Reads the next window when every byte of this one is used; returns the host code
  // of a read that failed, 0 otherwise. Afterwards next_ == filled_ only at the end.
  int Refill();

  host::Host* host_ = nullptr;
  int handle_ = -1;
  std::vector<char> window_;
  std::size_t next_ = 0;     // the first byte of the window not yet used
  std::size_t filled_ = 0;   // the bytes the window holds
  bool host_ended_ = false;  // the host has no more bytes
  bool end_mark_ = false;    // a byte 26 was met: nothing more is read
};

}  // namespace morlack::support
