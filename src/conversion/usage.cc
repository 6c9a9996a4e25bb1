// The texts of --help and --version.
#include "conversion/usage.h"

namespace morlack::conversion {

// Returns a view of a string literal, which lives as long as the program, so callers may keep it.
// The file names, field widths, sixteen items to a line and exit statuses are repeated here by
// hand and must change together with run_files.h, expansion.cc and listing.h. In the directive
// form, "$C000 LOGO.BIN" gives the address "$C000" and, five characters past the "$", the name
// "LOGO.BIN".
std::string_view UsageText() {
  return "Usage: morlack [SCRIPT]\n"
         "\n"
         "Reads the patch script SCRIPT (PATCH.PAT when none is given; the name is taken\n"
         "in upper case, and letter case does not matter in file names) and writes it to\n"
         "OUTPUT.PAT in the current directory with CR LF line ends. Every line that holds\n"
         "%patchfile is replaced by a %patch listing of the binary file it names: its load\n"
         "address, then each byte of the file as \" $HH\", sixteen to a line. The work file\n"
         "TEMP.TXT is written and removed on the way.\n"
         "\n"
         "Directive line:\n"
         "  %patchfile $AAAA NAME\n"
         "The first \"$\" on the line is followed by four address characters and one\n"
         "separator; the file name is the rest of the line, blanks around it removed.\n"
         "\n"
         "Diagnostics:\n"
         "A run that fails also writes one line to standard error, after the console's\n"
         "message and before any prompt or key wait, in one of three forms:\n"
         "  morlack: PATCH.PAT:3: LOGO.BIN: No such file or directory   (a script line)\n"
         "  morlack: OUTPUT.PAT: No space left on device                (a file)\n"
         "  morlack: out of memory                                      (anything else)\n"
         "\n"
         "Exit status:\n"
         "  0    the conversion ran to its end\n"
         "  1    an error report, or a script or binary file that was not found\n"
         "  130  Ctrl-C at the prompt that follows a \"not found\" message\n"
         "\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}

// Built at each call and returned by value, so a view of it lasts only as long as the returned
// string. Starting from a std::string makes each + join text instead of adding pointers.
std::string VersionText() { return std::string("morlack ") + MORLACK_VERSION + "\n"; }

}  // namespace morlack::conversion
