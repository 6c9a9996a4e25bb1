// The words of a diagnostic's reason, in one table. A host code is told in the words
// the C library's strerror uses in the C locale, so that a reason reads the same on every
// system (the Windows host reports its errors as these codes too); where no system error is
// involved the program has causes of its own, told in its own words.
#pragma once

#include <cerrno>
#include <string_view>

#include "host/error_codes.h"
#include "support/errors/error_numbers.h"

namespace morlack::support {

// The program's own causes. They lie above every host code (error_codes.h), so that
// one field of a stop can carry either.
enum Cause : int {
  kCauseEmpty = 0x20001,   // a script or binary of no bytes
  kCauseScriptTooLong,     // a script longer than a text value
  kCauseLineTooLong,       // a line longer than a text value can hold with its end
  kCauseOutOfStringSpace,  // a line that does not fit in the text store
  kCauseNoAddress,         // a directive without "$" and five characters after it
  kCauseNoFileName,        // a directive with nothing after its address
  kCauseNoName,            // an empty name given to an open
  kCauseBadName,           // a name the name rules refuse
  kCauseDevice,            // a device name
  kCauseNoDrive,           // a drive or device that is not there
  kCauseReadOnly,          // a file without write permission, for everybody
  kCauseAlreadyOpen,       // a file open under another channel
  kCauseIsOutput,          // a file to be read that is the output being written
  kCauseStandardOutput,    // the file standard output goes to
  kCauseFolderLocked,      // another run converts in the folder
  kCauseOutOfMemory,       // an allocation failed
  kCauseInputEnded,        // standard input ended at the prompt
  kCauseInterrupted,       // Ctrl-C at the prompt
  kCauseNoDependencyFile,  // --depfile= with no name after it
  kCauseFileOfTheRun,      // the dependency file named as a file the run reads or writes
  // The ends of a run from outside (host::OutsideEndLines).
  kCauseEndInterrupted,  // SIGINT, Ctrl-C outside the prompt
  kCauseEndQuit,         // SIGQUIT
  kCauseEndTerminated,   // SIGTERM
  kCauseEndHungUp,       // SIGHUP, the console closed
};

struct Reason {
  int cause;
  std::string_view text;
};

inline constexpr Reason kReasons[] = {
    // Host codes.
    {ENOENT, "No such file or directory"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EACCES, "Permission denied"},
    {EPERM, "Operation not permitted"},
    {EROFS, "Read-only file system"},
    {ETXTBSY, "Text file busy"},
    {EEXIST, "File exists"},
    {ENOSPC, "No space left on device"},
    {EFBIG, "File too large"},
    {host::kErrorQuotaExceeded, "Disk quota exceeded"},
    {EMFILE, "Too many open files"},
    {ENFILE, "Too many open files in system"},
    {ENAMETOOLONG, "File name too long"},
    {ELOOP, "Too many levels of symbolic links"},
    {EIO, "Input/output error"},
    {ENOMEM, "Cannot allocate memory"},
    {ENXIO, "No such device or address"},
    {ENODEV, "No such device"},
    {EWOULDBLOCK, "Resource temporarily unavailable"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EINTR, "Interrupted system call"},
    {EPIPE, "Broken pipe"},
    {EBADF, "Bad file descriptor"},
    {EINVAL, "Invalid argument"},
    {host::kErrorNotReady, "Device not ready"},
    {host::kErrorMediaFault, "Medium error"},
    {host::kErrorReplaced, "was replaced or removed during the run"},
    // The program's own.
    {kCauseEmpty, "is empty"},
    {kCauseScriptTooLong, "is longer than 32,767 bytes"},
    {kCauseLineTooLong, "line longer than 32,766 bytes"},
    {kCauseOutOfStringSpace, "line too long to be held beside the script (out of string space)"},
    {kCauseNoAddress, "the directive needs a '$' and five characters after it"},
    {kCauseNoFileName, "the directive has no file name after its address"},
    {kCauseNoName, "no file name"},
    {kCauseBadName, "not a valid file name"},
    {kCauseDevice, "names a device, not a file"},
    {kCauseNoDrive, "no such drive or device"},
    {kCauseReadOnly, "is read-only"},
    {kCauseAlreadyOpen, "is open already as another file of this run"},
    {kCauseIsOutput, "is the output file this run is writing"},
    {kCauseStandardOutput, "is where standard output goes"},
    {kCauseFolderLocked, "is in use; another morlack is converting in this folder"},
    {kCauseOutOfMemory, "out of memory"},
    {kCauseInputEnded, "standard input ended before a line end at the prompt"},
    {kCauseInterrupted, "interrupted at the prompt"},
    {kCauseNoDependencyFile, "--depfile= names no file"},
    {kCauseFileOfTheRun, "is a file this run reads or writes, not a dependency file"},
    {kCauseEndInterrupted, "interrupted"},
    {kCauseEndQuit, "quit"},
    {kCauseEndTerminated, "terminated"},
    {kCauseEndHungUp, "hung up"},
};

// The cause a stop raised without one stands for: what its number alone says.
struct NumberCause {
  int number;
  int cause;
};

inline constexpr NumberCause kNumberCauses[] = {
    {kOutOfMemory, kCauseOutOfMemory},
    {kOutOfStringSpace, kCauseOutOfStringSpace},
    {kBadFileNameOrNumber, kCauseNoName},
    {kFileNotFound, ENOENT},
    {kBadFileMode, kCauseDevice},
    {kFileAlreadyOpen, kCauseAlreadyOpen},
    {kDeviceIoError, EIO},
    {kDiskFull, ENOSPC},
    {kInputPastEndOfFile, kCauseInputEnded},
    {kBadFileName, kCauseBadName},
    {kTooManyFiles, EMFILE},
    {kDeviceUnavailable, kCauseNoDrive},
    {kPermissionDenied, EACCES},
    {kDiskNotReady, host::kErrorNotReady},
    {kDiskMediaError, host::kErrorMediaFault},
    {kPathFileAccessError, EACCES},
    {kPathNotFound, ENOENT},
};

constexpr int CauseOfNumber(int number) {
  for (const NumberCause& n : kNumberCauses) {
    if (n.number == number) return n.cause;
  }
  return 0;
}

// The words of a cause; a host code without an entry is named by its value.
constexpr std::string_view ReasonText(int cause) {
  for (const Reason& r : kReasons) {
    if (r.cause == cause) return r.text;
  }
  return {};
}

}  // namespace morlack::support
