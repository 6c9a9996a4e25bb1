// Fuzz target: reading lines from an input channel. Oracle: no line holds a NUL or a byte
// 26; a CR stays in a line only right after an LF; apart from NULs, CRs and LFs the lines
// hold, in order, exactly the bytes of the file before its first byte 26; there is never
// more than one line per CR, plus one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "helpers/fault_host.h"
#include "helpers/memory_files.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/files/channels.h"

namespace {

std::string WithoutLineBytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morlack::support::Channels;
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> files;
  const auto disk = morlack::testing::MemoryFiles(files);
  morlack::testing::FaultHost host(*disk);
  files["IN.TXT"] = file;

  std::string joined;
  std::size_t lines = 0;
  try {
    Channels channels(host);
    channels.Open(morlack::support::Text("in.txt"), 1, morlack::support::Mode::kInput);
    while (!channels.AtEnd(1)) {
      const morlack::support::Text line = channels.ReadLine(1);
      const std::string& bytes = line.bytes();
      if (bytes.find('\0') != std::string::npos || bytes.find('\x1a') != std::string::npos) {
        std::abort();
      }
      for (std::size_t at = bytes.find('\r'); at != std::string::npos;
           at = bytes.find('\r', at + 1)) {
        if (at == 0 || bytes[at - 1] != '\n') std::abort();
      }
      joined += bytes;
      if (++lines > size + 1) std::abort();
    }
    channels.CloseAll();
  } catch (const morlack::support::ErrorStop& stop) {
    // Only a line too long for a text value may stop the reading.
    if (stop.number != morlack::support::kIllegalFunctionCall) std::abort();
    return 0;
  }
  const std::string before_end = file.substr(0, file.find('\x1a'));
  if (WithoutLineBytes(joined) != WithoutLineBytes(before_end)) std::abort();
  std::size_t carriage_returns = 0;
  for (char c : before_end) carriage_returns += c == '\r';
  if (lines > carriage_returns + 1) std::abort();
  return 0;
}
