// The real host on Windows: the Host interface carried out with the Win32 API. Names
// cross the seam as UTF-8 with "/" between components and become UTF-16 on the way to the
// system (windows_paths.h); standard input and the console are windows_console.h. This
// file's external interface is RealHost(), CommandLineArguments() and TextLineEnd().
// windows.h first, in a block of its own: the other system headers build on it.
#include <windows.h>
//
#include <shellapi.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/error_codes.h"
#include "host/host.h"
#include "host/whole_transfer.h"
#include "host/windows_console.h"
#include "host/windows_errors.h"
#include "host/windows_outside_end.h"
#include "host/windows_paths.h"
#include "host/windows_scoped_handle.h"
#include "host/windows_transfer.h"

namespace morlack::host {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// A file time (100 ns ticks since 1601) in nanoseconds since 1970.
std::int64_t UnixNanoseconds(const FILETIME& time) {
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kTicksFrom1601To1970) * 100;
}

FileKind KindOf(HANDLE handle, DWORD attributes) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return FileKind::kCharacterDevice;
    case FILE_TYPE_DISK:
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                          : FileKind::kRegular;
    default:
      return FileKind::kOther;
  }
}

Outcome InfoOf(HANDLE handle, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data = {};
  if (::GetFileInformationByHandle(handle, &data) == 0) {
    // Devices and pipes have no file information; they are known by their type alone.
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return LastError();
    *info = FileInfo();
    info->kind = KindOf(handle, 0);
    info->inode = reinterpret_cast<std::uintptr_t>(handle);
    info->has_write_bit = true;
    return Outcome::Success();
  }
  info->kind = KindOf(handle, data.dwFileAttributes);
  info->device = data.dwVolumeSerialNumber;
  info->inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The read-only attribute holds for every user, as a file without write bits does.
  info->has_write_bit = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  info->modified_ns = UnixNanoseconds(data.ftLastWriteTime);
  // The time of the last change of the file's status is kept beside the others, where the
  // file system has it.
  FILE_BASIC_INFO basic = {};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0) {
    FILETIME changed;
    changed.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart);
    changed.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart >> 32);
    info->changed_ns = UnixNanoseconds(changed);
  } else {
    info->changed_ns = info->modified_ns;
  }
  return Outcome::Success();
}

// Whether the entry a handle opened with FILE_FLAG_OPEN_REPARSE_POINT holds is a link: a
// symbolic link or a junction. Other reparse points (files kept in the cloud, deduplicated
// files) are the files themselves.
bool IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    return false;
  }
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

class WindowsHost : public Host {
 public:
  Outcome Open(const std::string& path, OpenOptions options, FileInfo* info) override {
    return AtSystemPath(path, [&](const std::wstring& name) {
      DWORD access = 0;
      switch (options.access) {
        case Access::kRead:
          access = GENERIC_READ;
          break;
        case Access::kWrite:
          access = GENERIC_WRITE;
          break;
      }
      const DWORD disposition = options.create_new ? CREATE_NEW : OPEN_EXISTING;
      // A new file is made at the name itself: a link there, even one to nothing, is an entry
      // that exists, and is never followed to make what it names.
      const DWORD flags =
          FILE_ATTRIBUTE_NORMAL | (options.create_new ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
      ScopedHandle file(
          ::CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
      if (!file.is_open()) return LastError();
      const Outcome status = InfoOf(file.get(), info);
      if (!status.ok()) {
        file.Close();
        // A file this open made, and that nobody can be handed, is not left behind.
        if (options.create_new) ::DeleteFileW(name.c_str());
        return status;
      }
      return Outcome::Success(Keep(std::move(file)));
    });
  }

  Outcome Read(int handle, void* buffer, std::size_t count) override {
    return WithHandle(handle, [&](HANDLE h) {
      return ReadUntilFull(
          [h](char* bytes, std::size_t left) { return ReadHandle(h, bytes, left); }, buffer, count);
    });
  }

  Outcome Write(int handle, const void* data, std::size_t count) override {
    return WithHandle(handle, [&](HANDLE h) { return WriteAll(h, data, count); });
  }

  Outcome Seek(int handle, std::uint64_t offset) override {
    return WithHandle(handle, [&](HANDLE h) {
      if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return Outcome::Failure(EOVERFLOW);
      }
      LARGE_INTEGER to;
      to.QuadPart = static_cast<LONGLONG>(offset);
      if (::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) == 0) return LastError();
      return Outcome::Success(static_cast<std::int64_t>(offset));
    });
  }

  Outcome Truncate(int handle) override {
    return WithHandle(handle, [&](HANDLE h) {
      // The end of the file is set at the position: go to 0, cut, and come back.
      LARGE_INTEGER zero = {};
      LARGE_INTEGER position = {};
      if (::SetFilePointerEx(h, zero, &position, FILE_CURRENT) == 0) return LastError();
      if (::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) == 0) return LastError();
      const bool cut = ::SetEndOfFile(h) != 0;
      const Outcome result = cut ? Outcome::Success() : LastError();
      ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
      return result;
    });
  }

  // The allocation size of a file is the space set aside for it, which may reach past its
  // end; it never goes below the file's length here, since that would cut the file.
  Outcome ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) override {
    return WithHandle(handle, [&](HANDLE h) {
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
      if (offset > kMax || length > kMax - offset) return Outcome::Failure(EFBIG);
      LARGE_INTEGER size = {};
      if (::GetFileSizeEx(h, &size) == 0) return LastError();
      const std::uint64_t end = offset + length;
      if (end <= static_cast<std::uint64_t>(size.QuadPart)) return Outcome::Success();
      // Noted first, so that an end from outside as soon as the space is there still finds
      // it to give back.
      if (!NoteSpaceSetAside(h)) return Outcome::Failure(EOPNOTSUPP);
      return SetAllocation(h, static_cast<LONGLONG>(end));
    });
  }

  Outcome ReleaseSpace(int handle) override {
    return WithHandle(handle, [&](HANDLE h) {
      const Outcome released = GiveBackSpacePastTheEnd(h);
      if (released.ok()) ForgetSpaceSetAside(h);
      return released;
    });
  }

  Outcome Stat(int handle, FileInfo* info) override {
    return WithHandle(handle, [&](HANDLE h) { return InfoOf(h, info); });
  }

  Outcome StatPath(const std::string& path, FileInfo* info) override {
    return AtSystemPath(path, [&](const std::wstring& name) {
      const ScopedHandle h = OpenForAttributes(name, 0);
      if (!h.is_open()) return LastError();
      return InfoOf(h.get(), info);
    });
  }

  Outcome StatEntry(const std::string& path, FileInfo* info) override {
    return AtSystemPath(path, [&](const std::wstring& name) {
      const ScopedHandle h = OpenForAttributes(name, FILE_FLAG_OPEN_REPARSE_POINT);
      if (!h.is_open()) return LastError();
      const Outcome result = InfoOf(h.get(), info);
      if (result.ok() && IsLink(h.get())) {
        info->kind = FileKind::kLink;
        info->size = 0;
        info->has_write_bit = true;
      }
      return result;
    });
  }

  Outcome Close(int handle) override {
    return WithHandle(handle, [&](HANDLE h) {
      ForgetSpaceSetAside(h);  // the system may soon hand out the same value again
      // The slot is free afterwards even when the system refuses the close.
      if (!handles_[static_cast<std::size_t>(handle)].Close()) return LastError();
      return Outcome::Success();
    });
  }

  Outcome Duplicate(int handle) override {
    return WithHandle(handle, [&](HANDLE h) {
      HANDLE copy = nullptr;
      const HANDLE process = ::GetCurrentProcess();
      if (::DuplicateHandle(process, h, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        return LastError();
      }
      return Outcome::Success(Keep(ScopedHandle(copy)));
    });
  }

  Outcome Delete(const std::string& path) override {
    return AtSystemPath(path, [&](const std::wstring& name) {
      // The attributes of the entry itself, not of what a link names. A link to a folder is
      // a folder entry and is removed as one; what it names is left alone, as DeleteFileW
      // leaves the target of a link to a file.
      const DWORD attributes = ::GetFileAttributesW(name.c_str());
      constexpr DWORD kFolderLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
      const bool folder_link =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & kFolderLink) == kFolderLink;
      const BOOL removed =
          folder_link ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
      if (removed == 0) return LastError();
      return Outcome::Success();
    });
  }

  // The entry is opened for deletion, its identity read from that handle, and the removal
  // set on the same handle: another file cannot take its place in between.
  Outcome DeleteIfSame(const std::string& path, FileIdentity expected) override {
    return AtSystemPath(path, [&](const std::wstring& name) {
      const ScopedHandle h(::CreateFileW(
          name.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!h.is_open()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Outcome::Failure(kErrorReplaced);
        return Outcome::Failure(HostErrorForWindowsError(error));
      }
      FileInfo info;
      const Outcome stat = InfoOf(h.get(), &info);
      if (!stat.ok()) return stat;
      if (info.identity() != expected) return Outcome::Failure(kErrorReplaced);
      FILE_DISPOSITION_INFO disposition = {};
      disposition.DeleteFile = TRUE;
      if (::SetFileInformationByHandle(h.get(), FileDispositionInfo, &disposition,
                                       sizeof disposition) == 0) {
        return LastError();
      }
      return Outcome::Success();
    });
  }

  Outcome Rename(const std::string& from, const std::string& to) override {
    return AtSystemPath(from, [&](const std::wstring& source) {
      return AtSystemPath(to, [&](const std::wstring& target) {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
          return LastError();
        }
        return Outcome::Success();
      });
    });
  }

  Outcome ListDirectory(const std::string& path, const NameSink& take) override {
    return AtSystemPath(path, [&](std::wstring pattern) {
      if (pattern.empty() || pattern.back() != L'\\') pattern.push_back(L'\\');
      pattern.push_back(L'*');
      WIN32_FIND_DATAW entry;
      const ScopedSearch search(::FindFirstFileW(pattern.c_str(), &entry));
      if (!search.is_open()) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return Outcome::Success();  // empty
        return LastError();
      }
      do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") take(Narrow(name));
      } while (::FindNextFileW(search.get(), &entry) != 0);
      if (::GetLastError() != ERROR_NO_MORE_FILES) return LastError();
      return Outcome::Success();
    });
  }

  Outcome CurrentDirectory(std::string* path) override {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return LastError();
    std::wstring buffer(size, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(size, buffer.data());
    if (got == 0 || got >= size) return LastError();
    buffer.resize(got);
    *path = HostPath(buffer);
    return Outcome::Success();
  }

  // A process's current folder cannot be renamed or removed on Windows while the process
  // runs (the system holds it open without sharing its deletion), so names made absolute
  // from it at the start of each lookup stay in the run's folder.
  Outcome OpenRunFolder() override { return Outcome::Success(); }

  // The folder opened for adding files to it (FILE_ADD_FILE, which a run needs there anyway)
  // without sharing that access: a second run's open of it is then a sharing violation.
  // Listing the folder, making and removing files in it, and the current folder of any
  // process share with it; only a program that holds the folder itself open without
  // letting others add files (rare) makes the lock fail as if a run held it. The handle is
  // never closed: the system closes it when the process ends, however it ends.
  Outcome LockFolder(const std::string& path) override {
    std::string folder = path;
    if (folder.empty()) {  // the run's folder: the current one
      const Outcome current = CurrentDirectory(&folder);
      if (!current.ok()) return current;
    }
    return AtSystemPath(folder, [&](const std::wstring& name) {
      HANDLE h = ::CreateFileW(name.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) return Outcome::Success();
      const DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION) return Outcome::Failure(EWOULDBLOCK);
      return Outcome::Failure(HostErrorForWindowsError(error));
    });
  }

  std::int64_t ClockNanoseconds() override {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return UnixNanoseconds(now);
  }

  Outcome FindNameStart(char drive, bool relative, NameStart* start) override {
    std::string current;
    if (drive == 0) {
      const Outcome got = CurrentDirectory(&current);
      if (!got.ok()) return got;
    } else {
      const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
      const UINT type = ::GetDriveTypeW(root);
      if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return Outcome::Failure(ENODEV);
      current = std::string(1, drive) + ":/";
      if (relative) {
        // "X:" alone is the current folder of drive X, which each drive keeps.
        const wchar_t bare[] = {static_cast<wchar_t>(drive), L':', L'\0'};
        const DWORD size = ::GetFullPathNameW(bare, 0, nullptr, nullptr);
        if (size == 0) return LastError();
        std::wstring buffer(size, L'\0');
        const DWORD got = ::GetFullPathNameW(bare, size, buffer.data(), nullptr);
        if (got == 0 || got >= size) return LastError();
        buffer.resize(got);
        current = HostPath(buffer);
      }
    }
    if (!SplitRoot(current, start)) return Outcome::Failure(ENOENT);
    if (!relative) start->current.clear();
    return Outcome::Success();
  }

  // The file systems of Windows match names ignoring letter case themselves.
  bool FileSystemIgnoresCase() override { return true; }

  bool IsReservedDeviceName(std::string_view component) override {
    // The device is named by the part before any extension, blanks at its end left out.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
      if (EqualsUpper(stem, device)) return true;
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
      const std::string_view prefix = stem.substr(0, 3);
      return EqualsUpper(prefix, "COM") || EqualsUpper(prefix, "LPT");
    }
    return false;
  }

  bool IsTerminal(StandardStream stream) override { return console_.IsTerminal(stream); }
  int TerminalColumns(StandardStream stream) override { return console_.TerminalColumns(stream); }

  // A console or a pipe is described by its type alone; a file by its volume's serial number
  // and its index on that volume, as Stat describes a file open under a channel.
  Outcome StatStandardOutput(FileInfo* info) override {
    return WithOpenHandle(StandardHandle(StandardStream::kOutput),
                          [info](HANDLE out) { return InfoOf(out, info); });
  }

  Outcome WriteStandardOutput(const void* data, std::size_t count) override {
    return WriteAll(StandardHandle(StandardStream::kOutput), data, count);
  }

  void WriteDiagnostic(std::string_view line, bool fresh_row) override {
    WriteDiagnosticLine(line, fresh_row);
  }

  Outcome ReadStandardInput(void* buffer, std::size_t count) override {
    return console_.ReadStandardInput(buffer, count);
  }
  Outcome WriteInputTerminal(const void* data, std::size_t count) override {
    return console_.WriteInputTerminal(data, count);
  }
  bool EnterRawMode() override { return console_.EnterRawMode(); }
  void RestoreTerminal() override { console_.RestoreTerminal(); }
  void DiscardTypeAhead() override { console_.DiscardTypeAhead(); }
  bool WaitForInput(int milliseconds) override { return console_.WaitForInput(milliseconds); }
  void Pause(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }

  void PrepareProcess(const OutsideEndLines& lines) override {
    // A drive without a medium is reported as an error, not asked about in a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : kStreams) {
      HANDLE h = ::GetStdHandle(stream);
      if (IsOpenHandle(h)) continue;
      HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
      if (null_device != INVALID_HANDLE_VALUE) ::SetStdHandle(stream, null_device);
    }
    console_.Prepare(lines);
  }

  void CatchInterrupts(bool on) override { console_.CatchInterrupts(on); }
  bool InterruptArrived() override { return console_.InterruptArrived(); }

 private:
  static Outcome SetAllocation(HANDLE h, LONGLONG bytes) {
    FILE_ALLOCATION_INFO allocation = {};
    allocation.AllocationSize.QuadPart = bytes;
    if (::SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation) == 0) {
      return LastError();
    }
    return Outcome::Success();
  }

  // Opened for its attributes only, which no other program's sharing mode can refuse; the
  // backup flag lets a folder be opened too.
  static ScopedHandle OpenForAttributes(const std::wstring& name, DWORD flags) {
    return ScopedHandle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  }

  int Keep(ScopedHandle file) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      if (!handles_[i].is_open()) {
        handles_[i] = std::move(file);
        return static_cast<int>(i);
      }
    }
    handles_.push_back(std::move(file));
    return static_cast<int>(handles_.size() - 1);
  }

  // call(h) with the system's handle under a host handle; EBADF for one that is not open.
  template <typename Call>
  Outcome WithHandle(int handle, Call call) const {
    return WithOpenHandle(Find(handle), call);
  }

  // The system's handle under a host handle; nullptr for one that is not open.
  HANDLE Find(int handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
    const ScopedHandle& slot = handles_[static_cast<std::size_t>(handle)];
    return slot.is_open() ? slot.get() : nullptr;
  }

  // A host handle is an index here; a slot with no handle open is free.
  std::vector<ScopedHandle> handles_;
  WindowsConsole console_;
};

}  // namespace

Host& RealHost() {
  static WindowsHost host;
  return host;
}

std::vector<std::string> CommandLineArguments(int, char**) {
  // The arguments as the system holds them, in UTF-16, rather than the C library's copies
  // in the code page of the moment.
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(words[i]));
  ::LocalFree(words);
  // "/?" alone is how Windows programs are asked for their usage; it can name no file here.
  if (arguments.size() == 1 && arguments[0] == "/?") arguments[0] = "--help";
  return arguments;
}

std::string_view TextLineEnd() { return "\r\n"; }

}  // namespace morlack::host
