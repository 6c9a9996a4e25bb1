// The texts that --help and --version print.
#pragma once

#include <string>
#include <string_view>

namespace morlack::conversion {

// The usage text, lines ended by LF: what the program reads and writes, the directive
// line, the exit statuses.
std::string_view UsageText();
// "morlack " and the version on the first line, then the copyright, the licence and the
// warranty, lines ended by LF.
std::string VersionText();

}  // namespace morlack::conversion
