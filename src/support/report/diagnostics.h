// Diagnostics: one line on standard error for every end of a run that is not a success,
// beside the console's report, in the forms tools and editors read:
//
//   morlack: SCRIPT:LINE: NAME: reason   an end caused by a line of the script or its directive
//   morlack: FILE: reason                an end at a named file
//   morlack: reason                      anything else
//
// The conversion keeps the position current (the script, the line of the directive pass,
// the directive's name), so that a stop raised deep in the channels can be placed. A run
// that goes on past a sure mistake of the script says so in the same form, as
// "morlack: SCRIPT:LINE: warning: ...". Bytes below 32 and 127 in names and in quoted parts
// of the script are shown escaped ("\t", "\033"), so that none reaches a terminal raw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "support/errors/error_stop.h"

namespace morlack::support {

// What is wrong with a directive's address field, cut as the four characters after the "$"
// and one separator: an address is four hex digits and a blank (or tab).
struct AddressMistake {
  bool shorter = false;  // a blank or tab among the four: the name's first characters went in
  bool not_hex = false;  // the four are not all hex digits
  std::string taken;     // the address field as it went into the listing
  std::optional<char> skipped;  // the separator, when it is neither a blank nor a tab
};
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
  // The 1-based line of the script the directive pass is at; 0 outside that pass. A new
  // line has no directive's name and no address mistake yet.
  void SetLine(long line);
  // The directive's file name, as it stands in the script.
  void SetDirectiveName(std::string_view name);
  // The directive's address field is not four hex digits and a blank. A stop at the
  // directive's file whose address swallowed or skipped part of the name says so, and
  // EndDirective warns of it.
  void SetAddressMistake(const AddressMistake& mistake);
  // The directive is listed: the warning of its address mistake, if it has one.
  void EndDirective();
  // The warning for a line the pass copies as ordinary text because it holds the directive
  // word only in another letter case (word: as the line has it).
  void WarnDirectiveCase(std::string_view word);

  // The diagnostic of an error stop: its reason is the cause the stop was raised with, or
  // else the one its number stands for. Allocates nothing.
  void ReportStop(const ErrorStop& stop);
  // The "not found" end of the script: missing, or there and empty. With enter_awaited (the
  // prompt that follows reads a terminal) the line says that only Enter is waited for.
  void ReportScriptNotFound(bool exists, bool enter_awaited);
  // The "not found" end of the current directive's file, as for the script. A missing one
  // that lies beside a script in another folder is pointed out.
  void ReportDirectiveFileNotFound(bool exists, bool enter_awaited);
  // The end by Ctrl-C at the prompt; fresh_row when the console, at a terminal, has left
  // its row open.
  void ReportBreak(bool fresh_row);

 private:
  class Line;  // one line in a fixed buffer

  bool BesideTheScript(std::string_view name) const;
  // The hints after a reason: advice for the run's own files, the character that makes a
  // name bad, the address that took part of a directive's name.
  void AddHints(Line& line, std::string_view file, int cause) const;
  // What the address mistake did: as the warning's text, or as_hint after a stop's reason.
  void AddAddressNote(Line& line, bool as_hint = false) const;

  host::Host& host_;
  std::string script_;
  std::string work_file_;
  long line_ = 0;
  bool named_ = false;
  std::string name_;
  std::optional<AddressMistake> address_mistake_;
};

}  // namespace morlack::support
