// Bytes shown with visible control codes (show_bytes.h).
#include "helpers/show_bytes.h"

#include <cstdio>

namespace morlack::testing {

// Copies printable ASCII as it is and spells out the rest, so ESC becomes "<1B>". The unsigned
// copy of the byte keeps values from 0x80 on from comparing as negative.
std::string ShowBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r') {
      out += "<CR>";
    } else if (b == '\n') {
      out += "<LF>";
    } else if (b == '\t') {
      out += "<TAB>";
    } else if (b < 32 || b >= 127) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", b);
      out += code;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace morlack::testing
