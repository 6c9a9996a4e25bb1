// The console: messages printed as items with the line-fitting rule, and plain bytes for
// error reports. Whether standard input and output are terminals, and the width, are
// settled once when the console is made.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "support/errors/where.h"

namespace morlack::support {

class Console {
 public:
  explicit Console(host::Host& host);

  bool input_is_terminal() const { return input_is_terminal_; }
  bool output_is_terminal() const { return output_is_terminal_; }
  int width() const { return width_; }
  // The 1-based column where the next byte lands.
  int column() const { return column_; }

  // What runs before every message (Print, EndLine), given the message's `where`. The
  // program has the files write out their whole blocks there, so that the console never
  // runs ahead of them; a failure it raises stops the message before any byte is shown.
  using BeforeMessage = std::function<void(Where)>;
  void SetBeforeMessage(BeforeMessage hook) { before_message_ = std::move(hook); }

  // Prints one item. When the item is longer than the rest of the line, or longer than
  // 255 bytes, and the column is not the first, a line end is written before it. On a
  // terminal, bytes below 32 and 127 in the item show as "?".
  void Print(std::string_view item, Where where = Where::current());
  // Prints the items in turn, each by the rule of Print, with one write to the console;
  // then the line end when end_line is set.
  void Print(std::initializer_list<std::string_view> items, bool end_line = false,
             Where where = Where::current());
  // Writes the console line end, CR LF.
  void EndLine(Where where = Where::current());
  // Writes bytes as they are, without line fitting (error reports, echo of "*Break*").
  // Failures of the standard output are ignored: they must not stop the program. Nothing
  // is allocated.
  void WriteRaw(std::string_view bytes);

 private:
  // The bytes of an item with its line end, if the rule asks for one, go to pending_.
  void Fit(std::string_view item);
  void Put(std::string_view bytes);
  void WriteOut();
  void Track(std::string_view bytes);

  host::Host& host_;
  BeforeMessage before_message_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  int width_;
  int column_ = 1;
  std::string pending_;  // bytes made but not yet written
};

}  // namespace morlack::support
