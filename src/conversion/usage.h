// The texts that --help and --version print.
#pragma once

#include <string>
#include <string_view>

namespace morlack::conversion {

// The usage text, each line ended by line_end: what the program reads and writes, the
// directive line, what it waits for, the diagnostics, the exit statuses, the options, and
// where the manual is.
std::string UsageText(std::string_view line_end);
// "morlack " and the version on the first line, then the copyright, the licence and the
// warranty, each line ended by line_end.
std::string VersionText(std::string_view line_end);

}  // namespace morlack::conversion
