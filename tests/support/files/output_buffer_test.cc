// The output buffer on files held in memory, through a test host that records the calls
// that change a file: when the old content is cut, what goes out in which writes, when
// disk space is asked for and given back, and what a failed call gives back.
#include "support/files/output_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "helpers/address_sanitizer.h"
#include "helpers/fault_host.h"
#include "helpers/memory_files.h"

namespace morlack::testing {
namespace {

using support::OutputBuffer;

// The test host, with the calls that change a file written down as they are made.
class RecordingHost : public FaultHost {
 public:
  using FaultHost::FaultHost;

  std::vector<std::string> calls;
  // Without keep_bytes a write is recorded and counted but its bytes are not kept, so that
  // a test can write far more than memory should hold.
  bool keep_bytes = true;
  std::uint64_t bytes_written = 0;

  host::Outcome Write(int handle, const void* data, std::size_t count) override {
    calls.push_back("write " + std::to_string(count));
    bytes_written += count;
    if (!keep_bytes) return host::Outcome::Success(static_cast<std::int64_t>(count));
    return FaultHost::Write(handle, data, count);
  }
  host::Outcome Truncate(int handle) override {
    calls.push_back("cut");
    return FaultHost::Truncate(handle);
  }
  host::Outcome ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) override {
    calls.push_back("reserve " + std::to_string(offset) + "+" + std::to_string(length) +
                    (keep_bytes ? "" : " after " + std::to_string(bytes_written)));
    return FaultHost::ReserveSpace(handle, offset, length);
  }
  host::Outcome ReleaseSpace(int handle) override {
    calls.push_back("release");
    return FaultHost::ReleaseSpace(handle);
  }
};

class OutputBufferTest : public ::testing::Test {
 protected:
  // A buffer on the file OUT, which holds the old content given.
  OutputBuffer BufferOn(const std::string& old_content, bool cut_first) {
    files_["OUT"] = old_content;
    host::FileInfo info;
    const host::Outcome opened =
        host_.Open(std::string(kMemoryDirectory) + "/OUT", {host::Access::kWrite, false}, &info);
    EXPECT_TRUE(opened.ok());
    return OutputBuffer(host_, static_cast<int>(opened.value), cut_first);
  }
  static void ExpectOk(const host::Outcome& outcome) {
    EXPECT_TRUE(outcome.ok()) << "errno " << outcome.error;
  }

  std::map<std::string, std::string> files_;
  std::unique_ptr<host::Host> memory_ = MemoryFiles(files_);
  RecordingHost host_{*memory_};
};

// The old content stays until the first write-out: a run that stops before it leaves the
// file as it was. A buffer that is not to cut writes over what is there.
TEST_F(OutputBufferTest, TheOldContentIsCutOnlyAtTheFirstWriteOut) {
  struct Case {
    const char* what;
    bool cut_first;
    std::string appended;
    std::string after;  // the file after WriteOutAll
  };
  const Case kCases[] = {
      {"new bytes", true, "new", "new"},
      {"no bytes at all", true, "", ""},
      {"not to be cut", false, "new", "new content"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputBuffer buffer = BufferOn("old content", c.cut_first);
    if (!c.appended.empty()) ExpectOk(buffer.Append(c.appended));
    ExpectOk(buffer.WriteOutWholeBlocks());
    EXPECT_EQ(files_["OUT"], "old content") << "cut before the first write-out";
    ExpectOk(buffer.WriteOutAll());
    EXPECT_EQ(files_["OUT"], c.after);
    host_.calls.clear();
    ExpectOk(buffer.WriteOutAll());
    EXPECT_EQ(host_.calls, std::vector<std::string>{}) << "a second write-out with nothing to do";
  }
}

// Whole blocks go out on request and a shorter tail stays; bytes that do not fit send
// what is pending out first, and go straight out too when they would fill the buffer.
TEST_F(OutputBufferTest, WritesGoOutInWholeBlocksOrAtOnce) {
  OutputBuffer buffer = BufferOn("", false);
  ExpectOk(buffer.Append(std::string(511, 'a')));
  ExpectOk(buffer.WriteOutWholeBlocks());
  ExpectOk(buffer.Append(std::string(1100, 'b')));
  ExpectOk(buffer.WriteOutWholeBlocks());
  EXPECT_EQ(buffer.Position(), 1611u);
  ExpectOk(buffer.Append(std::string(OutputBuffer::kCapacity - 75, 'c')));
  ExpectOk(buffer.Append("d"));
  ExpectOk(buffer.Append(std::string(OutputBuffer::kCapacity, 'e')));
  EXPECT_EQ(buffer.Position(), files_["OUT"].size()) << "nothing left pending";
  ExpectOk(buffer.WriteOutAll());
  EXPECT_EQ(host_.calls, (std::vector<std::string>{
                             "write 1536", "write " + std::to_string(OutputBuffer::kCapacity),
                             "write 1", "write " + std::to_string(OutputBuffer::kCapacity)}));
  EXPECT_EQ(files_["OUT"], std::string(511, 'a') + std::string(1100, 'b') +
                               std::string(OutputBuffer::kCapacity - 75, 'c') + "d" +
                               std::string(OutputBuffer::kCapacity, 'e'));
  EXPECT_EQ(buffer.Position(), files_["OUT"].size());
}

// Short appends, as a listing's lines are, reach the host in writes of 64 KiB: a write that
// fails loses at most those 64 KiB, and the file keeps every whole write before it.
TEST_F(OutputBufferTest, ShortAppendsGoOutInWritesOf64KiB) {
  const std::string line(64, 'x');
  for (const bool second_fails : {false, true}) {
    SCOPED_TRACE(second_fails);
    host_.calls.clear();
    if (second_fails) host_.FailCall(CallKind::kWrite, host_.Count(CallKind::kWrite) + 2, EIO);
    OutputBuffer buffer = BufferOn("", false);
    host::Outcome outcome;
    for (int i = 0; i < 3 * 1024 && outcome.ok(); ++i) outcome = buffer.Append(line);
    if (outcome.ok()) outcome = buffer.WriteOutAll();
    const std::string write = "write " + std::to_string(64 << 10);
    if (second_fails) {
      EXPECT_EQ(outcome.error, EIO);
      EXPECT_EQ(host_.calls, (std::vector<std::string>{write, write}));
      EXPECT_EQ(files_["OUT"].size(), std::size_t{64} << 10);
    } else {
      ExpectOk(outcome);
      EXPECT_EQ(host_.calls, (std::vector<std::string>{write, write, write}));
      EXPECT_EQ(files_["OUT"].size(), std::size_t{192} << 10);
    }
  }
}

// A buffer takes all its memory when it is made: appends up to its size allocate nothing, so
// a shortage of memory can stop a run at a channel's open but never halfway through what it
// appends (after some of the listing has gone out).
TEST_F(OutputBufferTest, AppendsWithinTheBufferAllocateNothing) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only the GNU C library's allocator tells what it has handed out";
#else
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps no such count";
  OutputBuffer buffer = BufferOn("", false);
  const std::string line(64, 'x');
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 1000; ++i) ExpectOk(buffer.Append(line));
  EXPECT_EQ(mallinfo2().uordblks, before) << "the appends allocated memory";
  EXPECT_TRUE(host_.calls.empty()) << "64,000 bytes went out before the buffer was full";
#endif
}

// Cutting the old content gives back space set aside past the file's end, so a request
// made before the cut is made right after it, at the place it was asked for. Space set
// aside past what was written is given back; space all written is not.
TEST_F(OutputBufferTest, SpaceIsSetAsideAfterTheCutAndGivenBackWhenUnused) {
  OutputBuffer cut_first = BufferOn("old content", true);
  ExpectOk(cut_first.Append("head"));
  cut_first.ReserveSpace(1);
  EXPECT_EQ(host_.calls, std::vector<std::string>{}) << "asked for before the cut";
  ExpectOk(cut_first.WriteOutAll());
  cut_first.GiveBackSpace();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"cut", "reserve 4+1", "write 4", "release"}));

  host_.calls.clear();
  OutputBuffer no_cut = BufferOn("", false);
  ExpectOk(no_cut.Append("head"));
  no_cut.ReserveSpace(0);
  no_cut.ReserveSpace(10);
  ExpectOk(no_cut.Append(std::string(10, 'x')));
  ExpectOk(no_cut.WriteOutAll());
  no_cut.GiveBackSpace();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"reserve 4+10", "write 14"}));
}

// A long request is set aside a stretch at a time, never more than the bound ahead of the
// bytes written, and anew only once half of that stretch is used: a handful of calls for
// 200 MiB. A refusal ends the request, and what it may have set aside is given back.
TEST_F(OutputBufferTest, SpaceIsSetAsideABoundedStretchAheadOfTheWrites) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  static_assert(OutputBuffer::kMostSetAsideAhead == 64 * kMiB);
  const std::string block(4 * kMiB, 'x');
  const auto reserve = [&](std::uint64_t from, std::uint64_t to, std::uint64_t written) {
    return "reserve " + std::to_string(from * kMiB) + "+" + std::to_string((to - from) * kMiB) +
           " after " + std::to_string(written * kMiB);
  };
  host_.keep_bytes = false;
  OutputBuffer buffer = BufferOn("", false);
  buffer.ReserveSpace(200 * kMiB);
  for (int i = 0; i < 50; ++i) ExpectOk(buffer.Append(block));
  std::vector<std::string> reserves;
  for (const std::string& call : host_.calls) {
    if (call.starts_with("reserve")) reserves.push_back(call);
  }
  EXPECT_EQ(reserves, (std::vector<std::string>{reserve(0, 64, 0), reserve(64, 96, 32),
                                                reserve(96, 128, 64), reserve(128, 160, 96),
                                                reserve(160, 192, 128), reserve(192, 200, 160)}));
  buffer.GiveBackSpace();
  EXPECT_EQ(host_.calls.back(), "write " + std::to_string(block.size())) << "all of it written";

  host_.calls.clear();
  host_.bytes_written = 0;
  OutputBuffer refused = BufferOn("", false);
  host_.FailCall(CallKind::kSpace, host_.Count(CallKind::kSpace) + 1, ENOSPC);
  refused.ReserveSpace(200 * kMiB);
  for (int i = 0; i < 10; ++i) ExpectOk(refused.Append(block));
  refused.GiveBackSpace();
  std::vector<std::string> expected{reserve(0, 64, 0)};
  expected.insert(expected.end(), 10, "write " + std::to_string(block.size()));
  expected.push_back("release");  // a refused reservation may have set some aside
  EXPECT_EQ(host_.calls, expected);
}

// A host call that fails comes back with its errno; the bytes stay pending, and a cut
// that failed is still due.
TEST_F(OutputBufferTest, AFailedCallComesBackWithItsErrno) {
  struct Case {
    const char* what;
    CallKind failing;
    int host_code;
  };
  const Case kCases[] = {
      {"the cut", CallKind::kTruncate, EIO},
      {"the write", CallKind::kWrite, ENOSPC},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputBuffer buffer = BufferOn("old content", true);
    ExpectOk(buffer.Append(std::string(700, 'a')));
    host_.FailCall(c.failing, host_.Count(c.failing) + 1, c.host_code);
    EXPECT_EQ(buffer.WriteOutWholeBlocks().error, c.host_code);
    EXPECT_EQ(buffer.Position(), 700u);
    host_.calls.clear();
    ExpectOk(buffer.WriteOutAll());
    const std::vector<std::string> cut_and_write{"cut", "write 700"};
    EXPECT_EQ(host_.calls, c.failing == CallKind::kTruncate
                               ? cut_and_write
                               : std::vector<std::string>{"write 700"});
    EXPECT_EQ(files_["OUT"], std::string(700, 'a'));
  }
  OutputBuffer buffer = BufferOn("", false);
  host_.FailCall(CallKind::kWrite, host_.Count(CallKind::kWrite) + 1, EFBIG);
  EXPECT_EQ(buffer.Append(std::string(OutputBuffer::kCapacity + 1, 'x')).error, EFBIG)
      << "a write that bypasses the buffer";
}

}  // namespace
}  // namespace morlack::testing
