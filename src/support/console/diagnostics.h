// Diagnostics: one line on standard error for every end of a run that is not a success,
// beside the console's report, in the forms tools and editors read:
//
//   morlack: SCRIPT:LINE: NAME: reason   a fault of a line of the script or of its directive
//   morlack: FILE: reason                a fault at a named file
//   morlack: reason                      anything else
//
// The conversion keeps the position current (the script, the line of the directive pass,
// the directive's name), so that a stop raised deep in the channels can be placed.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"
#include "support/errors/error_stop.h"

namespace morlack::support {

// The lines of the ends of a run from outside, "morlack: interrupted" and the like, for the
// host to write (host::Host::PrepareProcess); made at the first call, kept for the run.
host::OutsideEndLines OutsideEndDiagnostics();

class Diagnostics {
 public:
  explicit Diagnostics(host::Host& host) : host_(host) {}

  // The script's name as the user typed it.
  void SetScript(std::string_view as_typed) { script_ = as_typed; }
  // The work file, by the name it has on disk: a stop at it names it so, in whatever
  // letter case the program opened it, and a refusal adds what the work file needs.
  void SetWorkFile(std::string_view shown) { work_file_ = shown; }
  // The 1-based line of the script the directive pass is at; 0 outside that pass.
  void SetLine(long line);
  // The line is a directive; its file name is not taken yet.
  void BeginDirective();
  // The directive's file name, as it stands in the script.
  void SetDirectiveName(std::string_view name);

  // The diagnostic of an error stop. Allocates nothing.
  void ReportStop(const ErrorStop& stop);
  // The "not found" end of the script: missing, or there and empty.
  void ReportScriptNotFound(bool exists);
  // The "not found" end of the current directive's file. A missing one that lies beside a
  // script in another folder is pointed out.
  void ReportDirectiveFileNotFound(bool exists);
  // The end by Ctrl-C at the prompt; fresh_row when the console, at a terminal, has left
  // its row open.
  void ReportBreak(bool fresh_row);

 private:
  bool BesideTheScript(std::string_view name) const;
  std::string_view Hint(std::string_view file, int cause) const;

  host::Host& host_;
  std::string script_;
  std::string work_file_;
  long line_ = 0;
  bool in_directive_ = false;
  bool named_ = false;
  std::string name_;
};

}  // namespace morlack::support
