// The texts of --help and --version.
#include "conversion/usage.h"

namespace morlack::conversion {
namespace {

// The text with each LF made line_end.
std::string WithLineEnds(std::string_view text, std::string_view line_end) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') {
      out.append(line_end);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string UsageText(std::string_view line_end) {
  return WithLineEnds(
      "Usage: morlack [--depfile=FILE] [SCRIPT]\n"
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
      "What the program waits for:\n"
      "  ?                  after \"I couldn't find\" or \"Cannot find file\": press Enter;\n"
      "                     what you type is not used, and the run ends (status 1)\n"
      "  Hit any key to return to system\n"
      "                     after an error report or *Break*, when standard input\n"
      "                     and output are a terminal: press any key\n"
      "With standard input redirected nothing waits for you: there is no key wait,\n"
      "and the prompt reads one line of the input. An input with no line left, such\n"
      "as < /dev/null, ends the prompt at once with a second report, \"Input past end\n"
      "of file\".\n"
      "\n"
      "Diagnostics:\n"
      "A run that fails also writes one line to standard error, after the console's\n"
      "message and before any prompt or key wait, in one of three forms:\n"
      "  morlack: PATCH.PAT:3: LOGO.BIN: No such file or directory   (a script line)\n"
      "  morlack: OUTPUT.PAT: No space left on device                (a file)\n"
      "  morlack: out of memory                                      (anything else)\n"
      "A sure mistake that the conversion goes past is warned of there as well:\n"
      "  morlack: PATCH.PAT:2: warning: ...\n"
      "\n"
      "Exit status:\n"
      "  0    the conversion ran to its end\n"
      "  1    an error report, or a script or binary file that was not found\n"
      "  130  Ctrl-C at the prompt that follows a \"not found\" message\n"
      "\n"
      "  --depfile=FILE  after a conversion that succeeds, write FILE as one make rule:\n"
      "                  OUTPUT.PAT depends on the script and each binary file read\n"
      "  --help          show this text (on Windows, /? too)\n"
      "  --version       show the version\n"
      "\n"
      "For more: " MORLACK_MANUAL "\n",
      line_end);
}

// The name and version first, alone on their line, for scripts that read only that.
std::string VersionText(std::string_view line_end) {
  return WithLineEnds(std::string("morlack ") + MORLACK_VERSION +
                          "\n"
                          "Copyright (c) 2026 The morlack authors\n"
                          "License MIT: the MIT License <https://opensource.org/licenses/MIT>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n",
                      line_end);
}

}  // namespace morlack::conversion
