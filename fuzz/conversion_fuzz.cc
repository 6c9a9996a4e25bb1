// Fuzz target: a whole run on an in-memory script, through the line-end normalisation and
// the directive pass. Oracle: OUTPUT.PAT holds the script's lines, cut at the first byte
// 26, with NULs dropped and CR LF after each, and every line that holds "%patchfile"
// replaced by its listing; a directive that cannot be listed ends the run with the
// error its line calls for, after exactly the head of its listing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/program.h"
#include "helpers/expected_listing.h"
#include "helpers/fault_host.h"
#include "helpers/is_prefix.h"
#include "helpers/memory_files.h"
#include "support/errors/error_numbers.h"

namespace {

constexpr char kBinaryBytes[] =
    "\x00\x01\x10\x7f\x80\xff"
    "0123456789abcdefXYZ";
const std::string kBinary(kBinaryBytes, sizeof kBinaryBytes - 1);  // NUL included

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == text.npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The lines the directive pass reads: line ends made CR LF (a lone CR or LF ends a line,
// the byte after a lone CR is kept), then cut at the first byte 26 and NULs dropped.
std::vector<std::string> WorkFileLines(std::string_view script) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes of the current line have been seen
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\x1a') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') ++i;
      continue;
    }
    open = true;
    if (c != '\0') line.push_back(c);
  }
  if (open) lines.push_back(line);
  return lines;
}

void Expect(bool condition) {
  if (!condition) std::abort();
}

std::string ReportOf(int number) {
  return "\r\n" + std::string(morlack::support::MessageFor(number)) + " in module MORLACK  at";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;  // the "not found" end and the size limits aside
  const std::string script(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> files;
  const auto disk = morlack::testing::MemoryFiles(files);
  morlack::testing::FaultHost host(*disk);
  files["PATCH.PAT"] = script;
  files["A.BIN"] = kBinary;
  const int status = morlack::conversion::RunProgram(host, {});

  Expect(files["PATCH.PAT"] == script && files["A.BIN"] == kBinary);
  const auto output_file = files.find("OUTPUT.PAT");
  Expect(output_file != files.end());
  const std::string& output = output_file->second;

  std::string expected;
  for (const std::string& line : WorkFileLines(script)) {
    const std::size_t directive = line.find("%patchfile");
    if (directive == std::string::npos) {
      expected += line + "\r\n";
      continue;
    }
    const std::size_t dollar = line.find('$');
    int error = 0;
    std::string head;
    if (dollar == std::string::npos) {
      error = morlack::support::kIllegalFunctionCall;
    } else {
      head = "%patch " + TrimBlanks(std::string_view(line).substr(dollar, 5));
      if (line.size() < dollar + 6) {
        error = morlack::support::kIllegalFunctionCall;
      } else if (TrimBlanks(std::string_view(line).substr(dollar + 6)).empty()) {
        error = morlack::support::kBadFileNameOrNumber;
      }
    }
    if (error != 0) {
      Expect(status == 1 && output == expected + head);
      Expect(host.standard_output.find(ReportOf(error)) != std::string::npos);
      return 0;
    }
    if (Upper(TrimBlanks(std::string_view(line).substr(dollar + 6))) != "A.BIN") {
      // Another name: a bad one, a missing file or another file. Only what came before
      // the directive is certain.
      Expect(morlack::testing::IsPrefix(expected + head, output));
      return 0;
    }
    expected += morlack::testing::ExpectedListing(head.substr(7), kBinary);
  }
  Expect(status == 0);
  Expect(output == expected);
  Expect(files.count("TEMP.TXT") == 0);
  return 0;
}
