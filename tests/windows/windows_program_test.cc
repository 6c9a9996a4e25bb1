// The built morlack.exe started as its own process: the bundled example, the command line
// taken from the system in UTF-16, exit statuses, and standard handles that are missing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "conversion/program.h"
#include "helpers/expected_listing.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

struct Finished {
  DWORD exit_status = 0;
  std::string standard_output;
  std::string standard_error;
};

// The whole of a file that another process may still hold open for writing.
std::string ReadShared(const fs::path& path) {
  HANDLE h = ::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(h, block, sizeof block, &got, nullptr) != 0 && got > 0)
    bytes.append(block, got);
  ::CloseHandle(h);
  return bytes;
}

// How a run is started: standard input from NUL, or from a pipe the test holds open (the
// program then waits at its prompts until the pipe is closed); standard output into a
// file of the folder, a fresh one unless output_name is given, and standard error into a
// fresh file of its own there. With no_handles the
// program gets no standard handles. With same_console it runs in this process's console,
// if there is one, and gets its control events; otherwise it has none.
struct StartOptions {
  bool no_handles = false;
  bool input_held_open = false;
  std::string output_name;
  bool same_console = false;
};

// The program running in a folder with the command line tail given.
class RunningProgram {
 public:
  RunningProgram(const std::string& folder, const std::wstring& tail, StartOptions options = {}) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // A new file for each run: wine lets go of a finished program's handles a moment after
    // its process has ended, so the file of the run before may still be held.
    static int runs = 0;
    const std::string out_name = options.output_name.empty()
                                     ? "stdout-" + std::to_string(++runs) + ".txt"
                                     : options.output_name;
    out_file_ = fs::path(folder) / out_name;
    error_file_ = fs::path(folder) / ("stdout-" + std::to_string(++runs) + "-error.txt");
    HANDLE in = nullptr;
    if (options.input_held_open) {
      EXPECT_NE(::CreatePipe(&in, &input_, &inherit, 0), 0);
      ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    } else {
      in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    }
    HANDLE out = ::CreateFileW(out_file_.wstring().c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
    HANDLE error = ::CreateFileW(error_file_.wstring().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_NE(error, INVALID_HANDLE_VALUE);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = options.no_handles ? nullptr : in;
    start.hStdOutput = options.no_handles ? nullptr : out;
    start.hStdError = options.no_handles ? nullptr : error;
    const std::wstring program = fs::path(MORLACK_BINARY_PATH).wstring();
    std::wstring command = L"\"" + program + L"\"" + (tail.empty() ? L"" : L" " + tail);
    const std::wstring directory = fs::path(folder).wstring();
    PROCESS_INFORMATION process = {};
    const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                          options.same_console ? 0 : CREATE_NO_WINDOW, nullptr,
                                          directory.c_str(), &start, &process);
    EXPECT_NE(started, 0) << "cannot start " << MORLACK_BINARY_PATH;
    if (started) {
      process_ = process.hProcess;
      ::CloseHandle(process.hThread);
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(error);
  }
  ~RunningProgram() {
    if (process_ != nullptr) {
      ::TerminateProcess(process_, 9);
      Wait();
    }
    if (input_ != nullptr) ::CloseHandle(input_);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  std::string Output() const { return ReadShared(out_file_); }

  // True once the program has written text; false when it ended first or took a minute.
  bool WaitForOutput(const std::string& text) const {
    for (int i = 0; i < 600; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      if (process_ == nullptr || ::WaitForSingleObject(process_, 100) == WAIT_OBJECT_0) break;
    }
    return Output().find(text) != std::string::npos;
  }

  // Ends the program as a kill would: no code of its own runs.
  void Kill() {
    if (process_ != nullptr) ::TerminateProcess(process_, 9);
  }

  // Closes the input the test held open, so that a prompt meets the input's end.
  void CloseInput() {
    if (input_ != nullptr) ::CloseHandle(input_);
    input_ = nullptr;
  }

  Finished Wait() {
    Finished result;
    if (process_ != nullptr) {
      ::WaitForSingleObject(process_, INFINITE);
      ::GetExitCodeProcess(process_, &result.exit_status);
      ::CloseHandle(process_);
      process_ = nullptr;
    }
    result.standard_output = Output();
    result.standard_error = ReadShared(error_file_);
    return result;
  }

 private:
  fs::path out_file_;
  fs::path error_file_;
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
};

Finished StartProgram(const std::string& folder, const std::wstring& tail,
                      bool no_handles = false) {
  StartOptions options;
  options.no_handles = no_handles;
  return RunningProgram(folder, tail, options).Wait();
}

// The names in a folder as they are stored, in byte order; the files standard output
// went to left out.
std::vector<std::string> StoredNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("stdout-", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CopyExample(const std::string& to) {
  fs::copy(fs::path(MORLACK_SOURCE_DIR) / "examples", to, fs::copy_options::recursive);
}

TEST(WindowsProgram, ConvertsTheBundledExampleAsTheConversionDoesInProcess) {
  TempDir program_dir;
  CopyExample(program_dir.path());
  const Finished run = StartProgram(program_dir.path(), L"");
  EXPECT_EQ(run.exit_status, 0u) << ShowBytes(run.standard_output);

  // The same conversion in this process, on the same host code.
  TempDir in_process_dir;
  CopyExample(in_process_dir.path());
  const fs::path saved = fs::current_path();
  fs::current_path(in_process_dir.path());
  FaultHost host;
  EXPECT_EQ(conversion::RunProgram(host, {}), 0);
  fs::current_path(saved);

  const std::string output = program_dir.Read("OUTPUT.PAT");
  EXPECT_NE(output.find("\r\n%patch "), std::string::npos);
  EXPECT_TRUE(output == in_process_dir.Read("OUTPUT.PAT"))
      << ShowBytes(output) << "\n"
      << ShowBytes(in_process_dir.Read("OUTPUT.PAT"));
  EXPECT_EQ(ShowBytes(run.standard_output), ShowBytes(host.standard_output));
  EXPECT_FALSE(program_dir.Exists("TEMP.TXT"));
}

TEST(WindowsProgram, CommandLineComesFromTheSystemInUtf16) {
  TempDir dir;
  dir.Write("LOGO.BIN", "\x01\x02");
  // The script's name has a letter outside ASCII; the program upper-cases only a to z.
  const fs::path script = fs::path(dir.path()) / fs::path(L"Caf\u00e9.pat");
  std::ofstream(script, std::ios::binary) << "%patchfile $C000 logo.bin\r\n";
  const Finished run = StartProgram(dir.path(), L"caf\u00e9.pat");
  EXPECT_EQ(run.exit_status, 0u) << ShowBytes(run.standard_output);
  EXPECT_EQ(ShowBytes(dir.Read("OUTPUT.PAT")), "%patch $C000 $01 $02<CR><LF>");
}

TEST(WindowsProgram, ExitStatusOneAfterAStop) {
  TempDir dir;
  // A reserved device name: an error stop with 54.
  dir.Write("PATCH.PAT", "%patchfile $C000 nul.bin\r\n");
  Finished run = StartProgram(dir.path(), L"");
  EXPECT_EQ(run.exit_status, 1u);
  EXPECT_NE(run.standard_output.find("Bad file mode"), std::string::npos)
      << ShowBytes(run.standard_output);
  // A missing binary, and standard input at its end for the wait: "not found", then 62.
  dir.Write("PATCH.PAT", "%patchfile $C000 nope.bin\r\n");
  run = StartProgram(dir.path(), L"");
  EXPECT_EQ(run.exit_status, 1u);
  EXPECT_EQ(run.standard_output.rfind("Cannot find file nope.bin\r\n? ", 0), 0u)
      << ShowBytes(run.standard_output);
}

// Every line end of a text is CR LF.
::testing::AssertionResult LinesEndInCrLf(const std::string& text) {
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') {
      return ::testing::AssertionFailure() << "a bare LF at " << i << ": " << ShowBytes(text);
    }
  }
  return ::testing::AssertionSuccess();
}

// "/?" as the whole command line, however it is quoted or spaced, is the Windows way to ask
// for the usage: the text of --help, in Windows line ends and pointing to the README.txt of
// the ZIP file, status 0, nothing made. With a word after it, the line names a script
// again, a bad name.
TEST(WindowsProgram, SlashQuestionMarkShowsTheUsage) {
  TempDir dir;
  const Finished help = StartProgram(dir.path(), L"--help");
  ASSERT_EQ(help.exit_status, 0u);
  ASSERT_EQ(help.standard_output.rfind("Usage: morlack", 0), 0u) << ShowBytes(help.standard_output);
  EXPECT_TRUE(LinesEndInCrLf(help.standard_output));
  EXPECT_TRUE(
      help.standard_output.ends_with("\r\n\r\nFor more: README.txt, beside morlack.exe\r\n"))
      << ShowBytes(help.standard_output);
  const Finished version = StartProgram(dir.path(), L"--version");
  EXPECT_EQ(version.exit_status, 0u);
  EXPECT_EQ(version.standard_output.rfind("morlack " MORLACK_VERSION "\r\n", 0), 0u)
      << ShowBytes(version.standard_output);
  EXPECT_TRUE(LinesEndInCrLf(version.standard_output));
  for (const wchar_t* tail : {L"/?", L"\"/?\"", L"  /?  "}) {
    SCOPED_TRACE(fs::path(tail).string());
    const Finished run = StartProgram(dir.path(), tail);
    EXPECT_EQ(run.exit_status, 0u);
    EXPECT_EQ(ShowBytes(run.standard_output), ShowBytes(help.standard_output));
    EXPECT_EQ(run.standard_error, "");
  }
  EXPECT_EQ(StoredNames(dir.path()), std::vector<std::string>{});
  const Finished more = StartProgram(dir.path(), L"/? more");
  EXPECT_EQ(more.exit_status, 1u);
  EXPECT_NE(more.standard_output.find("Bad file name"), std::string::npos)
      << ShowBytes(more.standard_output);
}

// The dependency file as make for Windows reads it: "\\" between components written "/", a
// drive kept, and its colon escaped only where it comes before no "/" (make takes "C:/" for
// a drive, any other colon for the rule's). Names go as given: the system matches them.
TEST(WindowsProgram, DependencyFileIsWrittenForMakeOnWindows) {
  TempDir dir;
  fs::create_directory(fs::path(dir.path()) / "Sub");
  dir.Write("Sub/Data.Bin", "\x01");
  dir.Write("Logo.Bin", "\x02");
  dir.Write("Abs.Bin", "\x03");
  const std::string drive = dir.path().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << dir.path();
  dir.Write("Game.pat", "%patchfile $C000 sub\\data.bin\r\n%patchfile $C100 " + drive +
                            "logo.bin\r\n%patchfile $C200 " + dir.path() + "\\abs.bin\r\n");
  const Finished run = StartProgram(dir.path(), L"--depfile=deps\\game.d game.pat");
  ASSERT_EQ(run.exit_status, 1u) << "there is no folder deps yet";
  EXPECT_EQ(ShowBytes(run.standard_error),
            "morlack: deps\\game.d: No such file or directory<CR><LF>");
  fs::create_directory(fs::path(dir.path()) / "deps");
  const Finished done = StartProgram(dir.path(), L"--depfile=deps\\game.d game.pat");
  ASSERT_EQ(done.exit_status, 0u) << ShowBytes(done.standard_output) << done.standard_error;
  std::string absolute = dir.path() + "/abs.bin";
  std::replace(absolute.begin(), absolute.end(), '\\', '/');
  ASSERT_EQ(absolute.find(' '), std::string::npos) << "a blank would be escaped";
  EXPECT_EQ(ShowBytes(dir.Read("deps/game.d")),
            ShowBytes("OUTPUT.PAT: game.pat sub/data.bin " + drive.substr(0, 1) + "\\:logo.bin " +
                      absolute + "\n"));
  EXPECT_EQ(StoredNames(dir.path() + "/deps"), std::vector<std::string>{"game.d"});
}

// The diagnostics of Linux, with the line end of Windows: the same words for the same fault.
TEST(WindowsProgram, DiagnosticsOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::wstring tail;
    std::string console_start;  // the start of standard output
    std::string diagnostic;
  };
  const Case cases[] = {
      {"missing script",
       {},
       L"",
       "I couldn't find PATCH.PAT are you sure you got it right?\r\n",
       "morlack: PATCH.PAT: No such file or directory\r\n"
       "morlack: standard input ended before a line end at the prompt\r\n"},
      {"empty script",
       {{"PATCH.PAT", ""}},
       L"",
       "I couldn't find PATCH.PAT are you sure you got it right?\r\n",
       "morlack: PATCH.PAT: is empty\r\n"
       "morlack: standard input ended before a line end at the prompt\r\n"},
      {"missing binary",
       {{"PATCH.PAT", "; a\r\n%patchfile $C000 nope.bin\r\n"}},
       L"",
       "Cannot find file nope.bin\r\n",
       "morlack: PATCH.PAT:2: nope.bin: No such file or directory\r\n"
       "morlack: standard input ended before a line end at the prompt\r\n"},
      {"reserved device name",
       {{"PATCH.PAT", "%patchfile $C000 nul.bin\r\n"}},
       L"",
       "\r\nBad file mode",
       "morlack: PATCH.PAT:1: nul.bin: names a device, not a file\r\n"},
      {"directive without dollar",
       {{"PATCH.PAT", "x\r\n%patchfile C000 a.bin\r\n"}},
       L"",
       "\r\nIllegal function call",
       "morlack: PATCH.PAT:2: the directive needs a '$' and five characters after it\r\n"},
      {"bad name",
       {},
       L"bad*name",
       "\r\nBad file name",
       "morlack: bad*name: not a valid file name; '*' is not allowed in a name\r\n"},
      {"option",
       {},
       L"-h",
       "I couldn't find -H are you sure you got it right?\r\n",
       "morlack: -h: No such file or directory; morlack takes one script name; see --help\r\n"
       "morlack: standard input ended before a line end at the prompt\r\n"},
      {"missing folder",
       {},
       L"nodir\\x.pat",
       "\r\nPath not found",
       "morlack: nodir\\x.pat: No such file or directory\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    const Finished run = StartProgram(dir.path(), c.tail);
    EXPECT_EQ(run.exit_status, 1u);
    EXPECT_EQ(run.standard_output.rfind(c.console_start, 0), 0u) << ShowBytes(run.standard_output);
    EXPECT_EQ(ShowBytes(run.standard_error), ShowBytes(c.diagnostic));
  }
  // A read-only output script, and success, which writes nothing on standard error.
  TempDir dir;
  dir.Write("PATCH.PAT", "line\r\n");
  dir.Write("OUTPUT.PAT", "old");
  const fs::path output = fs::path(dir.path()) / "OUTPUT.PAT";
  ASSERT_NE(::SetFileAttributesW(output.wstring().c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const Finished refused = StartProgram(dir.path(), L"");
  EXPECT_EQ(refused.exit_status, 1u);
  EXPECT_EQ(ShowBytes(refused.standard_error), "morlack: OUTPUT.PAT: is read-only<CR><LF>");
  ::SetFileAttributesW(output.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  const Finished done = StartProgram(dir.path(), L"");
  EXPECT_EQ(done.exit_status, 0u);
  EXPECT_EQ(done.standard_error, "");
}

TEST(WindowsProgram, MissingStandardHandlesAreFilledIn) {
  TempDir dir;
  CopyExample(dir.path());
  const Finished run = StartProgram(dir.path(), L"", /*no_handles=*/true);
  EXPECT_EQ(run.exit_status, 0u);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_NE(dir.Read("OUTPUT.PAT").find("%patch "), std::string::npos);
}

// The files a run makes are named in upper case, as on Linux: the work file while the
// run waits at a prompt, and the output script, whatever case the script named it in.
TEST(WindowsProgram, FilesTheRunMakesHaveUpperCaseNames) {
  TempDir dir;
  dir.Write("patch.pat", "%patchfile $C000 nope.bin\r\n");
  StartOptions options;
  options.input_held_open = true;
  RunningProgram waiting(dir.path(), L"", options);
  ASSERT_TRUE(waiting.WaitForOutput("? ")) << ShowBytes(waiting.Output());
  EXPECT_EQ(StoredNames(dir.path()),
            (std::vector<std::string>{"OUTPUT.PAT", "TEMP.TXT", "patch.pat"}));
  waiting.CloseInput();
  EXPECT_EQ(waiting.Wait().exit_status, 1u);
  // A run that ends well removes its work file; the old one, in lower case, goes too.
  fs::rename(fs::path(dir.path()) / "TEMP.TXT", fs::path(dir.path()) / "temp.txt");
  fs::remove(fs::path(dir.path()) / "OUTPUT.PAT");
  dir.Write("patch.pat", "text\r\n");
  EXPECT_EQ(StartProgram(dir.path(), L"").exit_status, 0u);
  EXPECT_EQ(StoredNames(dir.path()), (std::vector<std::string>{"OUTPUT.PAT", "patch.pat"}));
}

// One conversion per folder: a second run while the first waits at its prompt stops at
// once with 70 and touches nothing; the first then finishes as it would alone. A run in
// another folder is not held up, and a killed run leaves nothing that blocks the next.
TEST(WindowsProgram, OneRunPerFolderAtATime) {
  TempDir dir;
  dir.Write("PATCH.PAT", "%patchfile $C000 nope.bin\r\n");
  dir.Write("OTHER.PAT", "other\r\n");
  StartOptions options;
  options.input_held_open = true;
  {
    RunningProgram first(dir.path(), L"", options);
    ASSERT_TRUE(first.WaitForOutput("Cannot find file nope.bin\r\n? "))
        << ShowBytes(first.Output());
    const std::string work_file = dir.Read("TEMP.TXT");

    const Finished second = StartProgram(dir.path(), L"other.pat");
    EXPECT_EQ(second.exit_status, 1u);
    EXPECT_EQ(second.standard_output.rfind("\r\nPermission denied in module MORLACK ", 0), 0u)
        << ShowBytes(second.standard_output);
    EXPECT_EQ(ShowBytes(second.standard_error),
              ShowBytes("morlack: " + dir.path() +
                        ": is in use; another morlack is converting in this folder\r\n"));
    EXPECT_EQ(dir.Read("TEMP.TXT"), work_file) << "the refused run touched the work file";

    TempDir elsewhere;
    elsewhere.Write("PATCH.PAT", "elsewhere\r\n");
    EXPECT_EQ(StartProgram(elsewhere.path(), L"").exit_status, 0u);

    first.CloseInput();
    const Finished done = first.Wait();
    EXPECT_EQ(done.exit_status, 1u) << ShowBytes(done.standard_output);
    EXPECT_EQ(done.standard_output.rfind("Cannot find file nope.bin\r\n? ", 0), 0u)
        << ShowBytes(done.standard_output);
    EXPECT_EQ(dir.Read("TEMP.TXT"), work_file);  // kept, as after any stop
  }
  {
    RunningProgram killed(dir.path(), L"", options);
    ASSERT_TRUE(killed.WaitForOutput("? ")) << ShowBytes(killed.Output());
    killed.Kill();
    killed.Wait();
  }
  // Wine closes a killed program's handles a moment after its process has ended.
  Finished next;
  for (int attempt = 0; attempt < 50; ++attempt) {
    next = StartProgram(dir.path(), L"other.pat");
    if (next.exit_status == 0) break;
    ::Sleep(100);
  }
  EXPECT_EQ(next.exit_status, 0u) << ShowBytes(next.standard_output);
  EXPECT_EQ(dir.Read("OUTPUT.PAT"), "other\r\n");
}

// Standard output sent into the output script or the work file is refused with 55 before
// the file is written; the report goes to standard output, that is into the file.
TEST(WindowsProgram, StandardOutputIntoTheRunsOwnFilesIsRefused) {
  for (const char* name : {"OUTPUT.PAT", "TEMP.TXT"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.Write("PATCH.PAT", "line\r\n");
    StartOptions options;
    options.output_name = name;
    const Finished run = RunningProgram(dir.path(), L"", options).Wait();
    EXPECT_EQ(run.exit_status, 1u);
    EXPECT_NE(run.standard_output.find("File already open"), std::string::npos)
        << ShowBytes(run.standard_output);
    EXPECT_EQ(run.standard_output.find("line"), std::string::npos)
        << ShowBytes(run.standard_output);
  }
}

// The size of a file another process is writing; 0 while there is none.
std::uint64_t SizeOf(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data) == 0) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

BOOL WINAPI LetTheTestGoOn(DWORD) { return TRUE; }

// Ctrl-C at the console, sent as a key press at a console window sends it
// (GenerateConsoleCtrlEvent to every process of the console, this one handling it as a key it
// ignores): during a listing it ends the run at once with STATUS_CONTROL_C_EXIT and its line
// on standard error, the file keeping the start of the listing and the work file staying; in
// the wait of a redirected standard input it is a break, as before. Needs a console, which
// wine gives a program only on a terminal: console_at_a_terminal.py runs this test there.
TEST(WindowsConsoleEvents, CtrlCEndsAListingAndBreaksTheWait) {
  if (::GetConsoleWindow() == nullptr) {
    GTEST_SKIP() << "no console to send Ctrl-C to (console_at_a_terminal.py runs this test at "
                    "a terminal, where wine gives one)";
  }
  ASSERT_NE(::SetConsoleCtrlHandler(LetTheTestGoOn, TRUE), 0);
  StartOptions at_the_console;
  at_the_console.same_console = true;
  {
    TempDir dir;
    std::string binary(std::size_t{64} << 20, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 13 + i / 251);
    dir.Write("BIG.BIN", binary);
    dir.Write("PATCH.PAT", "%patchfile $C000 BIG.BIN\r\n");
    RunningProgram listing(dir.path(), L"", at_the_console);
    const fs::path output = fs::path(dir.path()) / "OUTPUT.PAT";
    for (int i = 0; i < 2000 && SizeOf(output) < (std::uint64_t{1} << 20); ++i) ::Sleep(5);
    ASSERT_NE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << "error " << ::GetLastError();
    const Finished run = listing.Wait();
    EXPECT_EQ(run.exit_status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT))
        << std::hex << run.exit_status;
    EXPECT_EQ(ShowBytes(run.standard_output), ShowBytes("Writing BIG.BIN to patch..."));
    EXPECT_EQ(ShowBytes(run.standard_error), ShowBytes("morlack: interrupted\r\n"));
    const std::string kept = dir.Read("OUTPUT.PAT");
    const std::string whole = ExpectedListing("$C000", binary.substr(0, kept.size() / 4 + 16));
    EXPECT_GT(kept.size(), std::size_t{1} << 20);
    EXPECT_TRUE(kept == whole.substr(0, kept.size())) << kept.size() << " bytes kept";
    EXPECT_TRUE(dir.Exists("TEMP.TXT"));
  }
  {
    TempDir dir;
    dir.Write("PATCH.PAT", "%patchfile $C000 nope.bin\r\n");
    StartOptions waiting = at_the_console;
    waiting.input_held_open = true;
    RunningProgram prompt(dir.path(), L"", waiting);
    ASSERT_TRUE(prompt.WaitForOutput("? ")) << ShowBytes(prompt.Output());
    ::Sleep(200);  // into the read of the wait
    ASSERT_NE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << "error " << ::GetLastError();
    const Finished run = prompt.Wait();
    EXPECT_EQ(run.exit_status, 130u);
    EXPECT_NE(run.standard_output.find("? *Break*"), std::string::npos)
        << ShowBytes(run.standard_output);
  }
  ::SetConsoleCtrlHandler(LetTheTestGoOn, FALSE);
}

}  // namespace
}  // namespace morlack::testing
