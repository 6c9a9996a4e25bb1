// Shows bytes with visible control codes, so an expectation fits on one line:
// "A<CR><LF>B", "<00>", "<1A>", bytes from 127 on as "<FF>".
#pragma once

#include <string>
#include <string_view>

namespace morlack::testing {

std::string ShowBytes(std::string_view bytes);

}  // namespace morlack::testing
