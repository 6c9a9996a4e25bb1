// The diagnostic lines of diagnostics.h, made in a fixed buffer and written in one write.
#include "support/report/diagnostics.h"

#include <charconv>
#include <cstddef>

#include "support/errors/error_numbers.h"
#include "support/errors/reasons.h"
#include "support/names/file_names.h"
#include "support/names/name_lookup.h"
#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

constexpr std::string_view kProgram = "morlack: ";
constexpr std::string_view kWarning = "warning: ";
constexpr std::string_view kOptionHint = "morlack takes one script name; see --help";
constexpr std::string_view kWordsHint =
    "morlack takes one script name (the whole command line is the name)";
constexpr std::string_view kWritableHint = "the current folder must be writable";
constexpr std::string_view kSplitHint = "split it into scripts of at most 32,767 bytes";
constexpr std::string_view kBesideHint =
    "names are looked up from the current folder, not the script's";
constexpr std::string_view kEnterHint = "the run ends: press Enter";

// The folder part of a name as typed, its last separator included ("scripts/", "C:");
// empty when the name has none.
std::string_view FolderOf(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && !IsSeparator(name[end - 1])) --end;
  if (end == 0 && name.size() >= 2 && name[1] == ':') end = 2;
  return name.substr(0, end);
}

// The causes that lie in the text of a line itself.
bool IsCauseInLine(int cause) {
  return cause == kCauseLineTooLong || cause == kCauseOutOfStringSpace ||
         cause == kCauseNoAddress || cause == kCauseNoFileName;
}

// The escape that shows a control byte in a line, as GNU tools quote one: C's letter where
// it has one, else three octal digits.
std::string_view EscapeOf(unsigned char byte, char (&octal)[4]) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  octal[0] = '\\';
  octal[1] = static_cast<char>('0' + (byte >> 6));
  octal[2] = static_cast<char>('0' + ((byte >> 3) & 7));
  octal[3] = static_cast<char>('0' + (byte & 7));
  return {octal, 4};
}

bool IsControl(unsigned char byte) { return byte < 32 || byte == 127; }

// The whole line of a cause without a file, held without any allocation: it is made at
// start, before the memory reserve.
class CauseLine {
 public:
  explicit CauseLine(int cause) {
    size_ = kProgram.copy(bytes_, sizeof bytes_);
    size_ += ReasonText(cause).copy(bytes_ + size_, sizeof bytes_ - size_);
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[host::kOutsideEndLineBytes] = {};
  std::size_t size_ = 0;
};

}  // namespace

host::OutsideEndLines OutsideEndDiagnostics() {
  static const CauseLine interrupted(kCauseEndInterrupted);
  static const CauseLine quit(kCauseEndQuit);
  static const CauseLine terminated(kCauseEndTerminated);
  static const CauseLine hung_up(kCauseEndHungUp);
  return {interrupted.view(), quit.view(), terminated.view(), hung_up.view()};
}

// One diagnostic line, held without any allocation; what does not fit is cut (the host
// cuts at the same length).
class Diagnostics::Line {
 public:
  Line& operator<<(std::string_view piece) {
    const std::size_t room = sizeof bytes_ - size_;
    size_ += piece.copy(bytes_ + size_, room);
    return *this;
  }
  Line& operator<<(long number) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    return *this << std::string_view(digits, static_cast<std::size_t>(written.ptr - digits));
  }
  // A name, or bytes of the script: control bytes shown escaped, so that none reaches a
  // terminal as it is.
  Line& Shown(std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (!IsControl(byte)) continue;
      char octal[4];
      *this << bytes.substr(start, i - start) << EscapeOf(byte, octal);
      start = i + 1;
    }
    return *this << bytes.substr(start);
  }
  // The reason of a cause.
  Line& Reason(int cause, int number) {
    const std::string_view text = ReasonText(cause);
    if (!text.empty()) return *this << text;
    if (cause != 0) return *this << "system error " << static_cast<long>(cause);
    return *this << MessageFor(number);
  }
  // A hint, after a semicolon.
  Line& Hint(std::string_view hint) {
    if (!hint.empty()) *this << "; " << hint;
    return *this;
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[host::kDiagnosticLineBytes];
  std::size_t size_ = 0;
};

void Diagnostics::SetLine(long line) {
  line_ = line;
  named_ = false;
  address_mistake_.reset();
}

void Diagnostics::SetDirectiveName(std::string_view name) {
  name_ = name;
  named_ = true;
}

void Diagnostics::SetAddressMistake(const AddressMistake& mistake) { address_mistake_ = mistake; }

void Diagnostics::EndDirective() {
  if (!address_mistake_) return;
  Line line;
  line << kProgram;
  line.Shown(script_) << ":" << line_ << ": " << kWarning;
  AddAddressNote(line);
  host_.WriteDiagnostic(line.view());
  address_mistake_.reset();
}

void Diagnostics::WarnDirectiveCase(std::string_view word) {
  Line line;
  line << kProgram;
  line.Shown(script_) << ":" << line_ << ": " << kWarning << "'";
  line.Shown(word) << "' is not a directive (only '%patchfile' in small letters is); the line "
                      "is copied as it is";
  host_.WriteDiagnostic(line.view());
}

void Diagnostics::ReportStop(const ErrorStop& stop) {
  Line line;
  line << kProgram;
  if (stop.number == kOutOfMemory) {
    host_.WriteDiagnostic((line << ReasonText(kCauseOutOfMemory)).view());
    return;
  }
  const int cause = stop.cause != 0 ? stop.cause : CauseOfNumber(stop.number);
  const std::string_view file =
      !work_file_.empty() && EqualIgnoringCase(stop.file.view(), work_file_) ? work_file_
                                                                             : stop.file.view();
  const bool at_directive_file = named_ && !file.empty() && file == name_;
  const bool of_line = line_ > 0 && (at_directive_file || IsCauseInLine(cause));
  if (of_line) {
    line.Shown(script_) << ":" << line_ << ": ";
    if (at_directive_file) line.Shown(name_) << ": ";
  } else if (!file.empty()) {
    line.Shown(file) << ": ";
  }
  line.Reason(cause, stop.number);
  AddHints(line, file, cause);
  if (at_directive_file || cause == kCauseNoFileName) AddAddressNote(line, /*as_hint=*/true);
  host_.WriteDiagnostic(line.view());
}

void Diagnostics::ReportScriptNotFound(bool exists, bool enter_awaited) {
  Line line;
  line << kProgram;
  line.Shown(script_) << ": ";
  const int cause = exists ? kCauseEmpty : ENOENT;
  line.Reason(cause, 0);
  AddHints(line, script_, cause);
  if (enter_awaited) line.Hint(kEnterHint);
  host_.WriteDiagnostic(line.view());
}

void Diagnostics::ReportDirectiveFileNotFound(bool exists, bool enter_awaited) {
  Line line;
  line << kProgram;
  line.Shown(script_) << ":" << line_ << ": ";
  line.Shown(name_) << ": ";
  const int cause = exists ? kCauseEmpty : ENOENT;
  line.Reason(cause, 0);
  if (!exists && BesideTheScript(name_)) line.Hint(kBesideHint);
  AddAddressNote(line, /*as_hint=*/true);
  if (enter_awaited) line.Hint(kEnterHint);
  host_.WriteDiagnostic(line.view());
}

void Diagnostics::ReportBreak(bool fresh_row) {
  Line line;
  host_.WriteDiagnostic((line << kProgram << ReasonText(kCauseInterrupted)).view(), fresh_row);
}

// Whether a file of that name, relative to the current folder, is there relative to the
// script's folder instead: the mistake of a script run from another folder.
bool Diagnostics::BesideTheScript(std::string_view name) const {
  const std::string_view folder = FolderOf(script_);
  if (folder.empty() || name.empty() || IsSeparator(name.front()) ||
      (name.size() >= 2 && name[1] == ':')) {
    return false;
  }
  std::string beside(folder);
  beside.append(name);
  const FoundFile found =
      FindFile(host_, PrepareFileName(host_, beside), FileOperation::kOpenBinary);
  return found.error_number == 0 && found.exists && found.info.kind != host::FileKind::kDirectory;
}

// Advice for the run's own files (a script name that looks like an option or holds several
// words, a script too long, a work file the folder refuses) and for a name the rules
// refuse (the character that makes it bad).
void Diagnostics::AddHints(Line& line, std::string_view file, int cause) const {
  if (cause == kCauseBadName) {
    const int bad = RefusedCharacter(file);
    if (bad >= 0) {
      const char c = static_cast<char>(bad);
      const bool in_directive = named_ && file == name_;
      line << "; " << (c == ';' && in_directive ? "a comment cannot follow the name: '" : "'");
      line.Shown(std::string_view(&c, 1)) << "' is not allowed in a name";
    }
  }
  const bool script = !file.empty() && file == script_;
  if (script && file.front() == '-') {
    line.Hint(kOptionHint);
  } else if (script && cause == ENOENT && file.find(' ') != std::string_view::npos) {
    line.Hint(kWordsHint);
  }
  if (cause == kCauseScriptTooLong) line.Hint(kSplitHint);
  const bool refused = cause == EACCES || cause == EPERM || cause == EROFS;
  if (refused && !file.empty() && file == work_file_) line.Hint(kWritableHint);
}

void Diagnostics::AddAddressNote(Line& line, bool as_hint) const {
  if (!address_mistake_) return;
  const AddressMistake& mistake = *address_mistake_;
  // A hint only where the address took part of the name or skipped its first character.
  if (as_hint && !mistake.shorter && !mistake.skipped) return;
  if (as_hint) line << "; ";
  line << (mistake.shorter ? "the address is shorter than four characters: '"
                           : "the address is not four hex digits and a blank: '");
  line.Shown(mistake.taken) << "' was taken as the address";
  if (mistake.skipped) {
    line << " and '";
    line.Shown(std::string_view(&*mistake.skipped, 1)) << "' skipped";
  }
}

}  // namespace morlack::support
