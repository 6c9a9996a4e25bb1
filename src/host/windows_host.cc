// The real host on Windows: the Host interface carried out with the Win32 API. Names
// cross the seam as UTF-8 with "/" between components and become UTF-16 here; the console
// is read as key events. This file's external interface is RealHost() and
// CommandLineArguments().
// windows.h first, in a block of its own: the other system headers build on it.
#include <windows.h>
//
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/whole_transfer.h"
#include "host/windows_errors.h"

namespace morlack::host {
namespace {

// Paths of this many UTF-16 units or more go to the system in its long-path form, which
// has no length limit of its own (the limit of MAX_PATH counts the terminating zero and
// leaves room for a file name under a folder).
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
// One ReadFile or WriteFile moves at most this much; longer transfers take several.
constexpr DWORD kLargestTransfer = 1u << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Outcome LastError() { return Outcome::Failure(HostErrorForWindowsError(::GetLastError())); }

bool Widen(std::string_view utf8, std::wstring* out) {
  out->clear();
  if (utf8.empty()) return true;
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return false;
  out->resize(static_cast<std::size_t>(size));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out->data(), size);
  return true;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// A host path ("C:/dir/name" or "//server/share/name") as the system takes it: back
// slashes, and the long-path form when the path is long. A name that is not UTF-8 cannot
// be given to the system.
bool SystemPath(const std::string& path, std::wstring* out) {
  if (!Widen(path, out)) return false;
  for (wchar_t& c : *out) {
    if (c == L'/') c = L'\\';
  }
  if (out->size() >= kLongPathFrom) {
    if (out->rfind(L"\\\\", 0) == 0) {
      out->replace(0, 2, L"\\\\?\\UNC\\");
    } else {
      out->insert(0, L"\\\\?\\");
    }
  }
  return true;
}

// A path from the system as a host path: "/" between components, no long-path prefix.
std::string HostPath(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path.replace(0, 8, L"\\\\");
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path.erase(0, 4);
  }
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(path);
}

// The length of the root at the start of a host path: "C:/" or "//server/share/"; 0 when
// the path has neither.
std::size_t RootLength(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return 3;
  if (path.rfind("//", 0) != 0) return 0;
  const std::size_t server_end = path.find('/', 2);
  if (server_end == std::string_view::npos || server_end == 2) return 0;
  const std::size_t share_end = path.find('/', server_end + 1);
  return share_end == std::string_view::npos ? path.size() : share_end + 1;
}

// Splits a host path into its root and the folders below it.
bool SplitRoot(const std::string& path, NameStart* start) {
  const std::size_t root = RootLength(path);
  if (root == 0) return false;
  start->root = path.substr(0, root);
  if (start->root.back() != '/') start->root.push_back('/');
  start->current = root < path.size() ? path.substr(root) : std::string();
  while (!start->current.empty() && start->current.back() == '/') start->current.pop_back();
  return true;
}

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

// Set by the console control handler, which runs on a thread of its own.
// `interrupt_arrived` stays set for InterruptArrived; `interrupt_pending` is taken by the
// one read of standard input that it breaks off.
std::atomic<bool> catching_interrupts{false};
std::atomic<bool> interrupt_arrived{false};
std::atomic<bool> interrupt_pending{false};
HANDLE main_thread = nullptr;
// Whether raw mode is in force, and the input mode it replaced; the control handler puts
// that mode back too.
std::atomic<bool> raw_mode_on{false};
std::atomic<DWORD> mode_before_raw{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the program from outside: the console's input mode is put back
    // first, then the system's own handling ends the process as it would have.
    if (raw_mode_on.exchange(false)) {
      ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), mode_before_raw.load());
    }
    return FALSE;
  }
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (catching_interrupts) {
    interrupt_arrived = true;
    interrupt_pending = true;
    // A read of standard input that blocks on a pipe or file comes back at once.
    if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
  }
  return TRUE;  // handled: the process goes on
}

// The bytes one key press gives in raw mode: its character, or the escape sequence a
// terminal sends for a cursor or editing key; nothing for keys such as Shift alone.
std::string KeyBytes(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return {};
  const char c = key.uChar.AsciiChar;
  std::string one;
  if (c != 0) {
    one.assign(1, c);
  } else {
    switch (key.wVirtualKeyCode) {
      case VK_UP:
        one = "\x1b[A";
        break;
      case VK_DOWN:
        one = "\x1b[B";
        break;
      case VK_RIGHT:
        one = "\x1b[C";
        break;
      case VK_LEFT:
        one = "\x1b[D";
        break;
      case VK_HOME:
        one = "\x1b[H";
        break;
      case VK_END:
        one = "\x1b[F";
        break;
      case VK_DELETE:
        one = "\x1b[3~";
        break;
      default:
        return {};
    }
  }
  std::string out;
  for (WORD i = 0; i < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++i) out += one;
  return out;
}

class WindowsHost : public Host {
 public:
  Outcome Open(const std::string& path, OpenOptions options) override {
    std::wstring name;
    if (!SystemPath(path, &name)) return Outcome::Failure(ENAMETOOLONG);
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
    HANDLE handle =
        ::CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    return Outcome::Success(Keep(handle));
  }

  Outcome Read(int handle, void* buffer, std::size_t count) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    return ReadUntilFull([h](char* bytes, std::size_t left) { return ReadHandle(h, bytes, left); },
                         buffer, count);
  }

  Outcome Write(int handle, const void* data, std::size_t count) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    return WriteAll(h, data, count);
  }

  Outcome Seek(int handle, std::uint64_t offset) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
      return Outcome::Failure(EOVERFLOW);
    }
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) == 0) return LastError();
    return Outcome::Success(static_cast<std::int64_t>(offset));
  }

  Outcome Truncate(int handle) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    // The end of the file is set at the position: go to 0, cut, and come back.
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position = {};
    if (::SetFilePointerEx(h, zero, &position, FILE_CURRENT) == 0) return LastError();
    if (::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) == 0) return LastError();
    const bool cut = ::SetEndOfFile(h) != 0;
    const Outcome result = cut ? Outcome::Success() : LastError();
    ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    return result;
  }

  // The allocation size of a file is the space set aside for it, which may reach past its
  // end; it never goes below the file's length here, since that would cut the file.
  Outcome ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
    if (offset > kMax || length > kMax - offset) return Outcome::Failure(EFBIG);
    LARGE_INTEGER size = {};
    if (::GetFileSizeEx(h, &size) == 0) return LastError();
    const std::uint64_t end = offset + length;
    if (end <= static_cast<std::uint64_t>(size.QuadPart)) return Outcome::Success();
    return SetAllocation(h, static_cast<LONGLONG>(end));
  }

  Outcome ReleaseSpace(int handle) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    LARGE_INTEGER size = {};
    if (::GetFileSizeEx(h, &size) == 0) return LastError();
    return SetAllocation(h, size.QuadPart);
  }

  Outcome Stat(int handle, FileInfo* info) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    return InfoOf(h, info);
  }

  Outcome StatPath(const std::string& path, FileInfo* info) override {
    std::wstring name;
    if (!SystemPath(path, &name)) return Outcome::Failure(ENAMETOOLONG);
    // Opened for its attributes only, which no other program's sharing mode can refuse;
    // the backup flag lets a folder be opened too.
    HANDLE h = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    const Outcome result = InfoOf(h, info);
    ::CloseHandle(h);
    return result;
  }

  Outcome StatEntry(const std::string& path, FileInfo* info) override {
    std::wstring name;
    if (!SystemPath(path, &name)) return Outcome::Failure(ENAMETOOLONG);
    HANDLE h = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    const Outcome result = InfoOf(h, info);
    if (result.ok() && IsLink(h)) {
      info->kind = FileKind::kLink;
      info->size = 0;
      info->has_write_bit = true;
    }
    ::CloseHandle(h);
    return result;
  }

  Outcome Close(int handle) override {
    HANDLE h = Find(handle);
    if (h == nullptr) return Outcome::Failure(EBADF);
    handles_[static_cast<std::size_t>(handle)] = nullptr;
    if (::CloseHandle(h) == 0) return LastError();
    return Outcome::Success();
  }

  Outcome Delete(const std::string& path) override {
    std::wstring name;
    if (!SystemPath(path, &name)) return Outcome::Failure(ENAMETOOLONG);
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
  }

  Outcome ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    std::wstring pattern;
    if (!SystemPath(path, &pattern)) return Outcome::Failure(ENAMETOOLONG);
    if (pattern.empty() || pattern.back() != L'\\') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    names->clear();
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return Outcome::Success();  // empty
      return LastError();
    }
    Outcome result = Outcome::Success();
    do {
      const std::wstring_view name = entry.cFileName;
      if (name != L"." && name != L"..") names->push_back(Narrow(name));
    } while (::FindNextFileW(search, &entry) != 0);
    if (::GetLastError() != ERROR_NO_MORE_FILES) result = LastError();
    ::FindClose(search);
    return result;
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

  // The folder opened for adding files to it (FILE_ADD_FILE, which a run needs there anyway)
  // without sharing that access: a second run's open of it is then a sharing violation.
  // Listing the folder, making and removing files in it, and the current folder of any
  // process share with it; only a program that holds the folder itself open without
  // letting others add files (rare) makes the lock fail as if a run held it. The handle is
  // never closed: the system closes it when the process ends, however it ends.
  Outcome LockFolder(const std::string& path) override {
    std::wstring name;
    if (!SystemPath(path, &name)) return Outcome::Failure(ENAMETOOLONG);
    HANDLE h = ::CreateFileW(name.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) return Outcome::Success();
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Outcome::Failure(EWOULDBLOCK);
    return Outcome::Failure(HostErrorForWindowsError(error));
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

  bool IsTerminal(StandardStream stream) override {
    DWORD mode = 0;
    return ::GetConsoleMode(Standard(stream), &mode) != 0;
  }

  // On standard input the columns are those of the console where typed keys are echoed.
  int TerminalColumns(StandardStream stream) override {
    if (stream == StandardStream::kInput) {
      return IsTerminal(StandardStream::kInput) ? ColumnsOf(ConsoleOutput()) : 0;
    }
    return ColumnsOf(Standard(StandardStream::kOutput));
  }

  // A console or a pipe is described by its type alone; a file by its volume's serial number
  // and its index on that volume, as Stat describes a file open under a channel.
  Outcome StatStandardOutput(FileInfo* info) override {
    HANDLE out = Standard(StandardStream::kOutput);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return Outcome::Failure(EBADF);
    return InfoOf(out, info);
  }

  Outcome WriteStandardOutput(const void* data, std::size_t count) override {
    return WriteAll(Standard(StandardStream::kOutput), data, count);
  }

  void WriteDiagnostic(std::string_view line, bool fresh_row) override {
    char bytes[kDiagnosticLineBytes + 4];
    std::size_t size = 0;
    if (fresh_row) size += std::string_view("\r\n").copy(bytes, 2);
    size += line.copy(bytes + size, kDiagnosticLineBytes);
    size += std::string_view("\r\n").copy(bytes + size, 2);
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes, size);
  }

  Outcome ReadStandardInput(void* buffer, std::size_t count) override {
    if (catching_interrupts && interrupt_pending.exchange(false)) return Outcome::Failure(EINTR);
    HANDLE in = Standard(StandardStream::kInput);
    const Outcome got = raw_mode_on ? ReadKeys(in, static_cast<char*>(buffer), count)
                                    : ReadWaiting(in, buffer, count);
    if (catching_interrupts) {
      // The control handler runs on a thread of its own: a console read that Ctrl-C ended
      // (where the console turns Ctrl-C into a control event even in raw mode) may come back,
      // empty or failed, before the handler has noted it.
      const bool ended = !got.ok() || got.value == 0;
      for (int i = 0; i < 20 && ended && IsTerminal(StandardStream::kInput) && !interrupt_pending;
           ++i) {
        ::Sleep(10);
      }
      if (interrupt_pending.exchange(false)) return Outcome::Failure(EINTR);
    }
    return got;
  }

  Outcome WriteInputTerminal(const void* data, std::size_t count) override {
    HANDLE console = ConsoleOutput();
    if (console == INVALID_HANDLE_VALUE) return Outcome::Failure(EBADF);
    return WriteAll(console, data, count);
  }

  bool EnterRawMode() override {
    if (raw_mode_on) return true;
    HANDLE in = Standard(StandardStream::kInput);
    DWORD mode = 0;
    if (::GetConsoleMode(in, &mode) == 0) return false;
    mode_before_raw = mode;
    // Keys arrive one by one as events, Ctrl-C among them; nothing is echoed.
    mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                ENABLE_VIRTUAL_TERMINAL_INPUT);
    raw_mode_on = true;
    if (::SetConsoleMode(in, mode) == 0) {
      raw_mode_on = false;
      return false;
    }
    return true;
  }

  void RestoreTerminal() override {
    if (!raw_mode_on.exchange(false)) return;
    ::SetConsoleMode(Standard(StandardStream::kInput), mode_before_raw);
    typed_.clear();
  }

  void DiscardTypeAhead() override {
    typed_.clear();
    HANDLE in = Standard(StandardStream::kInput);
    DWORD mode = 0;
    if (::GetConsoleMode(in, &mode) != 0) ::FlushConsoleInputBuffer(in);
  }

  bool WaitForInput(int milliseconds) override {
    if (!typed_.empty()) return true;
    HANDLE in = Standard(StandardStream::kInput);
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(in, &mode) != 0;
    const DWORD type = ::GetFileType(in);
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
      if (console) {
        // Events that give no byte (a key let go, the mouse, a change of focus) are
        // dropped, so that only a key that types something counts as input.
        INPUT_RECORD record;
        DWORD got = 0;
        if (::PeekConsoleInputA(in, &record, 1, &got) == 0) return false;
        if (got == 1) {
          if (record.EventType == KEY_EVENT && !KeyBytes(record.Event.KeyEvent).empty()) {
            return true;
          }
          ::ReadConsoleInputA(in, &record, 1, &got);
          continue;
        }
        if (left == 0 || ::WaitForSingleObject(in, left) != WAIT_OBJECT_0) return false;
      } else if (type == FILE_TYPE_PIPE) {
        DWORD available = 0;
        // A pipe whose writer has gone reads as its end, which a read gives at once.
        if (::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) == 0) return true;
        if (available > 0) return true;
        if (left == 0) return false;
        ::Sleep(left < 10 ? left : 10);
      } else {
        return true;  // a file or a device: a read does not wait
      }
    }
  }

  void Pause(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }

  void PrepareProcess() override {
    // A drive without a medium is reported as an error, not asked about in a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : kStreams) {
      HANDLE h = ::GetStdHandle(stream);
      if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
      HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
      if (null_device != INVALID_HANDLE_VALUE) ::SetStdHandle(stream, null_device);
    }
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                      &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // The echo of the keyboard wait moves the cursor with the terminal's escape sequences.
    for (HANDLE console : {Standard(StandardStream::kOutput), ConsoleOutput()}) {
      DWORD mode = 0;
      if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode) != 0) {
        ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      }
    }
  }

  void CatchInterrupts(bool on) override {
    if (on) {
      interrupt_arrived = false;
      interrupt_pending = false;
    }
    catching_interrupts = on;
  }

  bool InterruptArrived() override { return interrupt_arrived; }

 private:
  static HANDLE Standard(StandardStream stream) {
    return ::GetStdHandle(stream == StandardStream::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  }

  static int ColumnsOf(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(console, &info) == 0) {
      return 0;
    }
    return info.dwSize.X;
  }

  static Outcome SetAllocation(HANDLE h, LONGLONG bytes) {
    FILE_ALLOCATION_INFO allocation = {};
    allocation.AllocationSize.QuadPart = bytes;
    if (::SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation) == 0) {
      return LastError();
    }
    return Outcome::Success();
  }

  static Outcome ReadHandle(HANDLE h, void* buffer, std::size_t count) {
    DWORD got = 0;
    const DWORD wanted = count < kLargestTransfer ? static_cast<DWORD>(count) : kLargestTransfer;
    if (::ReadFile(h, buffer, wanted, &got, nullptr) == 0) {
      const DWORD error = ::GetLastError();
      // A pipe whose writer has gone has come to its end.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return Outcome::Success(0);
      return Outcome::Failure(HostErrorForWindowsError(error));
    }
    return Outcome::Success(got);
  }

  // One read of a redirected standard input. A pipe that an earlier program left in
  // no-wait mode answers a read at once with ERROR_NO_DATA while it is empty: the read waits
  // for its bytes instead of taking their absence for an answer (an interrupt that is
  // caught still ends the wait).
  static Outcome ReadWaiting(HANDLE in, void* buffer, std::size_t count) {
    for (;;) {
      const Outcome got = ReadHandle(in, buffer, count);
      // EPIPE from a read is ERROR_NO_DATA: a writer that has gone reads as the end.
      if (got.error != EPIPE) return got;
      if (catching_interrupts && interrupt_pending) return Outcome::Failure(EINTR);
      ::Sleep(10);
    }
  }

  // Writes all count bytes, going on after a write that moved only part of them.
  static Outcome WriteAll(HANDLE h, const void* data, std::size_t count) {
    return WriteUntilDone(
        [h](const char* bytes, std::size_t left) {
          DWORD wrote = 0;
          const DWORD wanted =
              left < kLargestTransfer ? static_cast<DWORD>(left) : kLargestTransfer;
          if (::WriteFile(h, bytes, wanted, &wrote, nullptr) == 0) return LastError();
          return Outcome::Success(wrote);
        },
        data, count);
  }

  // Raw console input: waits for key presses that give bytes and hands out what they give.
  Outcome ReadKeys(HANDLE in, char* buffer, std::size_t count) {
    while (typed_.empty()) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (::ReadConsoleInputA(in, &record, 1, &got) == 0) return LastError();
      if (got == 1 && record.EventType == KEY_EVENT) {
        for (char c : KeyBytes(record.Event.KeyEvent)) typed_.push_back(c);
      }
    }
    std::size_t done = 0;
    while (done < count && !typed_.empty()) {
      buffer[done++] = typed_.front();
      typed_.pop_front();
    }
    return Outcome::Success(static_cast<std::int64_t>(done));
  }

  // The console the program runs in, for the echo of typed keys and its width; opened
  // once, when first needed.
  HANDLE ConsoleOutput() {
    if (console_output_ == nullptr) {
      console_output_ =
          ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    return console_output_;
  }

  int Keep(HANDLE handle) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == nullptr) {
        handles_[i] = handle;
        return static_cast<int>(i);
      }
    }
    handles_.push_back(handle);
    return static_cast<int>(handles_.size() - 1);
  }

  HANDLE Find(int handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
    return handles_[static_cast<std::size_t>(handle)];
  }

  std::vector<HANDLE> handles_;  // a host handle is an index here; nullptr marks a free slot
  HANDLE console_output_ = nullptr;
  std::deque<char> typed_;  // bytes of key presses not yet handed out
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
  return arguments;
}

}  // namespace morlack::host
