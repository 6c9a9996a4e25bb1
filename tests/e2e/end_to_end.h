// Shared pieces of the end-to-end tests: a fixture that runs the built program in a fresh
// folder, the expected bytes of an error report and of a "%patch" listing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/expected_listing.h"
#include "helpers/run_program.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kReportMiddle = " in module MORLACK  at address ";

// Checks that output is `before` followed by the error stop's report for message:
// CR LF, the message, the place "XXXX:XXXX" (upper-case hex digits), CR LF. The place is
// stored in *place when asked for.
inline ::testing::AssertionResult IsReport(const std::string& output, std::string_view before,
                                           std::string_view message, std::string* place = nullptr) {
  const std::string head =
      std::string(before) + std::string(kCrLf) + std::string(message) + std::string(kReportMiddle);
  const std::size_t expected_size = head.size() + 9 + kCrLf.size();
  auto failure = [&](const char* why) {
    return ::testing::AssertionFailure()
           << why << "\n  actual:   " << ShowBytes(output) << "\n  expected: " << ShowBytes(head)
           << "XXXX:XXXX<CR><LF>";
  };
  if (output.size() != expected_size || output.compare(0, head.size(), head) != 0) {
    return failure("not the expected text followed by the report");
  }
  const std::string_view tail = std::string_view(output).substr(head.size());
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = tail[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return failure("the place is not four hex digits, ':', four");
  }
  if (tail.substr(9) != kCrLf) return failure("the report does not end with CR LF");
  if (place != nullptr) *place = std::string(tail.substr(0, 9));
  return ::testing::AssertionSuccess();
}

// The bytes 0, 1, ... count-1 (modulo 256).
inline std::string CountingBytes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(i & 255));
  return out;
}

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Compares bytes and shows both sides readably on a mismatch.
inline ::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\n  actual:   " << ShowBytes(actual) << "\n  expected: " << ShowBytes(expected);
}

// Names the instances of a table of cases after the case's test_name field.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& case_info) const {
    return case_info.param.test_name;
  }
};

// Shows a case by its test_name field in test listings, not as raw bytes. Each test file
// brings it into its own unnamed namespace with a using-declaration, where the lookup for
// the cases' printer finds it.
template <typename Case>
requires requires(const Case& c) { c.test_name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.test_name; }

// Each test gets its own folder, the program's current directory.
class EndToEndTest : public ::testing::Test {
 protected:
  RunResult Run(std::vector<std::string> arguments = {}, std::string standard_input = "",
                int timeout_seconds = 60) {
    RunOptions options;
    options.directory = dir_.path();
    options.arguments = std::move(arguments);
    options.standard_input = std::move(standard_input);
    options.timeout_seconds = timeout_seconds;
    RunResult result = RunMorlack(options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    return result;
  }

  // The names in the folder, sorted, so that a stray or missing file shows.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Read(std::string_view name) const { return dir_.Read(name); }
  void Write(std::string_view name, std::string_view bytes) const { dir_.Write(name, bytes); }
  std::string Path(std::string_view name) const { return dir_ / name; }

  TempDir dir_;
};

}  // namespace morlack::testing
