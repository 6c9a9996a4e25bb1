// The lines of an input file (line_reader.h).
#include "support/files/line_reader.h"

namespace morlack::support {
namespace {

constexpr char kEndOfFileByte = 26;

// The bytes that a line rule is about: CR and LF end a line, NUL is dropped, 26 ends the
// file.
bool IsSpecialLineByte(char byte) {
  return byte == '\r' || byte == '\n' || byte == '\0' || byte == kEndOfFileByte;
}

}  // namespace

int LineReader::Refill() {
  if (next_ < filled_ || host_ended_) return 0;
  window_.resize(kWindowBytes);
  next_ = 0;
  filled_ = 0;
  const host::Outcome got = host_->Read(handle_, window_.data(), window_.size());
  if (!got.ok()) return got.error;
  filled_ = static_cast<std::size_t>(got.value);
  // The host gives fewer bytes than asked for only where the file ends: no read after this
  // one would give more.
  if (filled_ < window_.size()) host_ended_ = true;
  return 0;
}

LineStatus LineReader::AtEnd(bool* ended) {
  LineStatus status;
  if (!end_mark_) {
    status.host_code = Refill();
    if (status.host_code != 0) return status;
    end_mark_ = next_ < filled_ && window_[next_] == kEndOfFileByte;
  }
  *ended = end_mark_ || next_ == filled_;
  return status;
}

LineStatus LineReader::ReadLine(std::string* line) {
  LineStatus status;
  line->clear();
  bool after_line_feed = false;  // the byte before was an LF kept in the line
  for (;;) {
    status.host_code = Refill();
    if (status.host_code != 0 || next_ == filled_) return status;
    // The bytes up to the next one that needs a rule go to the line in one piece.
    const char* const start = window_.data() + next_;
    const char* const end = window_.data() + filled_;
    const char* stop = start;
    while (stop != end && !IsSpecialLineByte(*stop)) ++stop;
    if (stop != start) {
      line->append(start, stop);
      status.too_long = line->size() > kLongestLine;
      if (status.too_long) return status;
      next_ += static_cast<std::size_t>(stop - start);
      after_line_feed = false;
      if (stop == end) continue;
    }
    const char byte = *stop;
    if (byte == kEndOfFileByte) {
      end_mark_ = true;
      return status;
    }
    ++next_;
    if (byte == '\r' && !after_line_feed) {
      status.host_code = Refill();
      if (next_ < filled_ && window_[next_] == '\n') ++next_;
      return status;
    }
    after_line_feed = byte == '\n';
    if (byte == '\0') continue;
    line->push_back(byte);
    status.too_long = line->size() > kLongestLine;
    if (status.too_long) return status;
  }
}

}  // namespace morlack::support
