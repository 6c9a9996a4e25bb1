// The built morlack.exe started as its own process: the bundled example, the command line
// taken from the system in UTF-16, exit statuses, and standard handles that are missing.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/program.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

struct Finished {
  DWORD exit_status = 0;
  std::string standard_output;
};

// Runs the program in folder with the command line tail given, standard input from NUL
// and standard output into a file. With no_handles the program gets no standard handles.
Finished StartProgram(const std::string& folder, const std::wstring& tail,
                      bool no_handles = false) {
  Finished result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // A new file for each run: wine lets go of a finished program's handles a moment after
  // its process has ended, so the file of the run before may still be held.
  static int runs = 0;
  const fs::path out_file = fs::path(folder) / ("stdout-" + std::to_string(++runs) + ".txt");
  const std::wstring out_path = out_file.wstring();
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = no_handles ? nullptr : in;
  start.hStdOutput = no_handles ? nullptr : out;
  start.hStdError = no_handles ? nullptr : out;
  const std::wstring program = fs::path(MORLACK_BINARY_PATH).wstring();
  std::wstring command = L"\"" + program + L"\"" + (tail.empty() ? L"" : L" " + tail);
  const std::wstring directory = fs::path(folder).wstring();
  PROCESS_INFORMATION process = {};
  const BOOL started =
      ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, directory.c_str(), &start, &process);
  EXPECT_NE(started, 0) << "cannot start " << MORLACK_BINARY_PATH;
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.exit_status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  result.standard_output = ReadFile(out_file.string());
  return result;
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
  EXPECT_FALSE(program_dir.Exists("Temp.txt"));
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

TEST(WindowsProgram, MissingStandardHandlesAreFilledIn) {
  TempDir dir;
  CopyExample(dir.path());
  const Finished run = StartProgram(dir.path(), L"", /*no_handles=*/true);
  EXPECT_EQ(run.exit_status, 0u);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_NE(dir.Read("OUTPUT.PAT").find("%patch "), std::string::npos);
}

}  // namespace
}  // namespace morlack::testing
