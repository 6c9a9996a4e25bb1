// The call site of an operation that may fail: its file and line, taken where the call
// stands through a defaulted argument. It serves where std::source_location would, and
// builds with every compiler this project uses (clang 14 lacks the builtin that
// libstdc++'s std::source_location needs).
#pragma once

#include <cstdint>

namespace morlack::support {

class Where {
 public:
  static constexpr Where current(const char* file = __builtin_FILE(),
                                 std::uint_least32_t line = __builtin_LINE()) noexcept {
    return Where(file, line);
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  constexpr Where(const char* file, std::uint_least32_t line) : file_(file), line_(line) {}

  const char* file_;
  std::uint_least32_t line_;
};

}  // namespace morlack::support
