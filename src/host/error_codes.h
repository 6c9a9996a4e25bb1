// Error codes a host may report beside the errno values every C library names. Where the
// system has a name of its own the value is the system's; otherwise it lies above every
// errno value, so it cannot be confused with one.
#pragma once

#include <cerrno>

namespace morlack::host {

// The quota of the user is used up (the C library of Windows has no EDQUOT).
#ifdef EDQUOT
inline constexpr int kErrorQuotaExceeded = EDQUOT;
#else
inline constexpr int kErrorQuotaExceeded = 0x10001;
#endif
// The drive holds no medium or is not ready to be used.
inline constexpr int kErrorNotReady = 0x10002;
// The medium could not be read or written where the data lies (a checksum or seek fault).
inline constexpr int kErrorMediaFault = 0x10003;
// The entry is no longer the file the program expected there: another file stands in its
// place, or none.
inline constexpr int kErrorReplaced = 0x10004;

// Each code names one error: its error numbers and its words are found by its value.
static_assert(kErrorQuotaExceeded != kErrorNotReady && kErrorQuotaExceeded != kErrorMediaFault &&
                  kErrorQuotaExceeded != kErrorReplaced && kErrorNotReady != kErrorMediaFault &&
                  kErrorNotReady != kErrorReplaced && kErrorMediaFault != kErrorReplaced,
              "two host error codes share a value");

}  // namespace morlack::host
