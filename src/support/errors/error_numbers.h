// The program's error numbers and their message texts, in one table so that they cannot
// drift apart. A number without an entry is reported as "Unprintable error".
#pragma once

#include <string_view>

namespace morlack::support {

// Pairs the numbers an error stop carries with the words its report prints. ErrorNumber is an
// unscoped enum, so its values travel as plain int through ErrorNumberFor, RaiseError and the
// error fields of the file-name code. No enumerator is 0, which leaves 0 free to mean "no error"
// there. MessageFor turns such an int back into text by searching kErrorMessages.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The text is a view of a string literal, so fetching a message allocates nothing, even when the
// error is kOutOfMemory.
struct ErrorMessage {
  int number;
  std::string_view text;
};

inline constexpr ErrorMessage kErrorMessages[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOutOfMemory, "Out of memory"},
    {kOutOfStringSpace, "Out of string space"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadRecordNumber, "Bad record number"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

// Takes an int rather than an ErrorNumber, so a number outside the enum is valid input. The first
// matching row wins: 53 stops at the fifth row, "File not found".
constexpr std::string_view MessageFor(int number) {
  for (const ErrorMessage& m : kErrorMessages) {
    if (m.number == number) return m.text;
  }
  return "Unprintable error";
}

}  // namespace morlack::support
