// How the program's ends are told apart by its exit status.
#pragma once

namespace morlack::support {

inline constexpr int kExitSuccess = 0;        // the conversion ran to its end
inline constexpr int kExitFailure = 1;        // an error stop, or a "not found" message
inline constexpr int kExitInterrupted = 130;  // Ctrl-C in a keyboard wait

}  // namespace morlack::support
