// The console side of the Windows host as far as it can be driven without a console
// window: standard input from a pipe, standard output redirected. Key events, raw mode and
// the width of a real console need an interactive console and are not tested here.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/host.h"

namespace morlack::testing {
namespace {

// Puts the read end of a new pipe on standard input for the test's lifetime.
class PipedInput : public ::testing::Test {
 protected:
  PipedInput() : saved_(::GetStdHandle(STD_INPUT_HANDLE)) {
    EXPECT_NE(::CreatePipe(&read_end_, &write_end_, nullptr, 0), 0);
    ::SetStdHandle(STD_INPUT_HANDLE, read_end_);
  }
  ~PipedInput() override {
    ::SetStdHandle(STD_INPUT_HANDLE, saved_);
    if (write_end_ != nullptr) ::CloseHandle(write_end_);
    ::CloseHandle(read_end_);
  }
  void Type(const std::string& bytes) {
    DWORD wrote = 0;
    ASSERT_NE(
        ::WriteFile(write_end_, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr),
        0);
  }
  void CloseWriter() {
    ::CloseHandle(write_end_);
    write_end_ = nullptr;
  }

  host::Host& host_ = host::RealHost();
  HANDLE saved_;
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

TEST_F(PipedInput, PipeIsNoTerminalAndRefusesRawMode) {
  EXPECT_FALSE(host_.IsTerminal(host::StandardStream::kInput));
  EXPECT_FALSE(host_.EnterRawMode());
  host_.RestoreTerminal();  // harmless when raw mode was never entered
}

TEST_F(PipedInput, WaitSeesBytesAndTheEnd) {
  EXPECT_FALSE(host_.WaitForInput(30));
  Type("ab");
  EXPECT_TRUE(host_.WaitForInput(30));
  char buffer[8] = {};
  host::Outcome got = host_.ReadStandardInput(buffer, sizeof buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got.value)), "ab");
  // A writer that has gone is the end of the input: a read gives 0 at once.
  CloseWriter();
  EXPECT_TRUE(host_.WaitForInput(30));
  got = host_.ReadStandardInput(buffer, sizeof buffer);
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(got.value, 0);
}

TEST_F(PipedInput, CatchingWithNoInterruptReadsAsUsual) {
  host_.CatchInterrupts(true);
  EXPECT_FALSE(host_.InterruptArrived());
  Type("x");
  char byte = 0;
  const host::Outcome got = host_.ReadStandardInput(&byte, 1);
  host_.CatchInterrupts(false);
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(byte, 'x');
}

// A pipe that an earlier program left in no-wait mode answers an empty read at once; the
// read of standard input still waits for the bytes.
TEST_F(PipedInput, PipeLeftInNoWaitModeIsStillWaitedFor) {
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (::SetNamedPipeHandleState(read_end_, &mode, nullptr, nullptr) == 0) {
    GTEST_SKIP() << "this system cannot put a pipe in no-wait mode (error " << ::GetLastError()
                 << ")";
  }
  char byte = 0;
  DWORD got = 0;
  if (::ReadFile(read_end_, &byte, 1, &got, nullptr) != 0 || ::GetLastError() != ERROR_NO_DATA) {
    GTEST_SKIP() << "an empty pipe in no-wait mode does not answer a read at once here";
  }
  HANDLE writer_end = write_end_;
  std::thread writer([writer_end] {
    ::Sleep(200);
    DWORD wrote = 0;
    ::WriteFile(writer_end, "k", 1, &wrote, nullptr);
  });
  const host::Outcome read = host_.ReadStandardInput(&byte, 1);
  writer.join();
  ASSERT_TRUE(read.ok()) << "host error " << read.error;
  EXPECT_EQ(read.value, 1);
  EXPECT_EQ(byte, 'k');
}

TEST(WindowsConsole, RedirectedOutputHasNoWidth) {
  // ctest gives the test's standard output to a pipe.
  if (host::RealHost().IsTerminal(host::StandardStream::kOutput)) {
    GTEST_SKIP() << "standard output is a console here";
  }
  EXPECT_EQ(host::RealHost().TerminalColumns(host::StandardStream::kOutput), 0);
}

}  // namespace
}  // namespace morlack::testing
