// The diagnostic lines of diagnostics.h, made in a fixed buffer and written in one write.
#include "support/console/diagnostics.h"

#include <charconv>
#include <cstddef>

#include "support/errors/error_numbers.h"
#include "support/errors/fault_reasons.h"
#include "support/names/file_names.h"
#include "support/names/name_lookup.h"
#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

constexpr std::string_view kProgram = "morlack: ";
constexpr std::string_view kOptionHint = "morlack takes one script name; see --help";
constexpr std::string_view kWritableHint = "the current folder must be writable";
constexpr std::string_view kBesideHint =
    "names are looked up from the current folder, not the script's";

// One diagnostic line, held without any allocation; what does not fit is cut (the host
// cuts at the same length).
class Line {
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
  // The reason of a cause, and the hint after it when there is one.
  Line& Reason(int cause, int number, std::string_view hint) {
    const std::string_view text = ReasonText(cause);
    if (!text.empty()) {
      *this << text;
    } else if (cause != 0) {
      *this << "system error " << static_cast<long>(cause);
    } else {
      *this << MessageFor(number);
    }
    if (!hint.empty()) *this << "; " << hint;
    return *this;
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[host::kDiagnosticLineBytes];
  std::size_t size_ = 0;
};

// The folder part of a name as typed, its last separator included ("scripts/", "C:");
// empty when the name has none.
std::string_view FolderOf(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && !IsSeparator(name[end - 1])) --end;
  if (end == 0 && name.size() >= 2 && name[1] == ':') end = 2;
  return name.substr(0, end);
}

// The causes that lie in the text of a line itself.
bool IsFaultOfLine(int cause) {
  return cause == kCauseLineTooLong || cause == kCauseOutOfStringSpace ||
         cause == kCauseNoAddress || cause == kCauseNoFileName;
}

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

void Diagnostics::SetLine(long line) {
  line_ = line;
  in_directive_ = false;
  named_ = false;
}

void Diagnostics::BeginDirective() {
  in_directive_ = true;
  named_ = false;
}

void Diagnostics::SetDirectiveName(std::string_view name) {
  name_ = name;
  named_ = true;
}

void Diagnostics::ReportStop(const ErrorStop& stop) {
  Line line;
  line << kProgram;
  if (stop.number == kOutOfMemory) {
    host_.WriteDiagnostic((line << ReasonText(kCauseOutOfMemory)).view());
    return;
  }
  int cause = stop.cause;
  if (cause == 0 && in_directive_ && !named_ && stop.number == kIllegalFunctionCall) {
    cause = kCauseNoAddress;
  } else if (cause == 0 && in_directive_ && stop.number == kBadFileNameOrNumber) {
    cause = kCauseNoFileName;
  } else if (cause == 0) {
    cause = CauseOfNumber(stop.number);
  }
  const std::string_view file =
      !work_file_.empty() && EqualIgnoringCase(stop.file.view(), work_file_) ? work_file_
                                                                             : stop.file.view();
  const bool at_directive_file = named_ && !file.empty() && file == name_;
  const bool of_line = line_ > 0 && (at_directive_file || IsFaultOfLine(cause));
  if (of_line) {
    line << script_ << ":" << line_ << ": ";
    if (at_directive_file) line << name_ << ": ";
  } else if (!file.empty()) {
    line << file << ": ";
  }
  host_.WriteDiagnostic(line.Reason(cause, stop.number, Hint(file, cause)).view());
}

void Diagnostics::ReportScriptNotFound(bool exists) {
  Line line;
  line << kProgram << script_ << ": ";
  const int cause = exists ? kCauseEmpty : ENOENT;
  host_.WriteDiagnostic(line.Reason(cause, 0, Hint(script_, cause)).view());
}

void Diagnostics::ReportDirectiveFileNotFound(bool exists) {
  Line line;
  line << kProgram << script_ << ":" << line_ << ": " << name_ << ": ";
  const int cause = exists ? kCauseEmpty : ENOENT;
  const std::string_view hint = !exists && BesideTheScript(name_) ? kBesideHint : "";
  host_.WriteDiagnostic(line.Reason(cause, 0, hint).view());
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

// Advice for the run's own files: a script name that looks like an option, a work file the
// folder refuses.
std::string_view Diagnostics::Hint(std::string_view file, int cause) const {
  if (!file.empty() && file == script_ && file.front() == '-') return kOptionHint;
  const bool refused = cause == EACCES || cause == EPERM || cause == EROFS;
  if (refused && !file.empty() && file == work_file_) return kWritableHint;
  return {};
}

}  // namespace morlack::support
