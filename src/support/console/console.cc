// The console of console.h: items printed with the line-fitting rule, a column tracked the
// way the screen (or the redirected output) counts it, and writes that never stop the
// program when standard output fails.
#include "support/console/console.h"

#include <algorithm>
#include <cstddef>

namespace morlack::support {
namespace {

constexpr int kDefaultWidth = 80;
// An item longer than this always starts on a fresh line.
constexpr std::size_t kLongestItemOnOpenLine = 255;
// Redirected output has no width; the count stops here instead of overflowing.
constexpr int kColumnLimit = 1 << 30;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

}  // namespace

Console::Console(host::Host& host)
    : host_(host),
      input_is_terminal_(host.IsTerminal(host::StandardStream::kInput)),
      output_is_terminal_(host.IsTerminal(host::StandardStream::kOutput)),
      width_(kDefaultWidth) {
  if (output_is_terminal_) {
    const int columns = host.TerminalColumns(host::StandardStream::kOutput);
    if (columns > 0) width_ = columns;
  }
}

void Console::Print(std::string_view item, Where where) { Print({item}, false, where); }

void Console::Print(std::initializer_list<std::string_view> items, bool end_line, Where where) {
  if (before_message_) before_message_(where);
  for (const std::string_view item : items) Fit(item);
  if (end_line) Put("\r\n");
  WriteOut();
}

void Console::EndLine(Where where) { Print({}, true, where); }

void Console::WriteRaw(std::string_view bytes) {
  // Straight to the host, not through pending_: the error stop reports this way, and must
  // not need memory when the run stops because there is none.
  Track(bytes);
  host_.WriteStandardOutput(bytes.data(), bytes.size());
}

void Console::Fit(std::string_view item) {
  // column_ - 1 columns are used; on a terminal that can be the whole width while the
  // wrap to the next row is still pending.
  const long rest = static_cast<long>(width_) - (column_ - 1);
  const bool too_long =
      static_cast<long>(item.size()) > rest || item.size() > kLongestItemOnOpenLine;
  if (too_long && column_ != 1) Put("\r\n");
  if (!output_is_terminal_ || std::none_of(item.begin(), item.end(), IsControl)) {
    Put(item);
    return;
  }
  // A control byte of a name would act on the terminal (move the cursor, set its title):
  // there it shows as "?", as ls shows it. Redirected output keeps every byte.
  std::string shown(item);
  std::replace_if(shown.begin(), shown.end(), IsControl, '?');
  Put(shown);
}

void Console::Put(std::string_view bytes) {
  Track(bytes);
  pending_.append(bytes);
}

void Console::WriteOut() {
  // A closed reader, a full disk or a bad descriptor: the console text is lost, but the
  // run goes on, so that the files still get all of their output.
  if (!pending_.empty()) host_.WriteStandardOutput(pending_.data(), pending_.size());
  pending_.clear();
}

void Console::Track(std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == '\r' || byte == '\n') {
      column_ = 1;
    } else if (byte == '\t') {
      column_ = ((column_ - 1) / 8 + 1) * 8 + 1;
      if (output_is_terminal_ && column_ > width_) column_ = width_;
    } else if (output_is_terminal_) {
      // The terminal wraps a full row only when the next character arrives.
      if (column_ > width_) column_ = 1;
      ++column_;
    } else if (column_ < kColumnLimit) {
      ++column_;
    }
  }
}

}  // namespace morlack::support
