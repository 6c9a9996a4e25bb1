// The line reader on files held in memory, through the test host so that reads can be
// counted and any one of them failed: the line rules, at every place a window's edge can
// fall, the longest line, and what a failed read gives back.
#include "support/files/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/memory_files.h"
#include "helpers/show_bytes.h"

namespace morlack::testing {
namespace {

using support::LineReader;
using support::LineStatus;

constexpr std::size_t kWindow = LineReader::kWindowBytes;

// Lines of at most 100 bytes, each with its CR LF, that make exactly size bytes (size 1
// cannot be made).
std::string LinesOfSize(std::size_t size) {
  std::string lines;
  while (size - lines.size() >= 200) lines += std::string(98, 'x') + "\r\n";
  return lines + std::string(size - lines.size() - 2, 'x') + "\r\n";
}

class LineReaderTest : public ::testing::Test {
 protected:
  // Makes the reader read a file of these bytes from its start.
  void ReadFrom(const std::string& bytes) {
    if (handle_ >= 0) host_.Close(handle_);
    files_["IN.TXT"] = bytes;
    host::FileInfo info;
    const host::Outcome opened = host_.Open(std::string(kMemoryDirectory) + "/IN.TXT", {}, &info);
    ASSERT_TRUE(opened.ok());
    handle_ = static_cast<int>(opened.value);
    reader_ = LineReader(host_, handle_);
  }
  bool AtEnd() {
    bool ended = false;
    const LineStatus status = reader_.AtEnd(&ended);
    EXPECT_TRUE(status.ok()) << "errno " << status.host_code;
    return ended;
  }
  // Each line is read into the same string, which the reader must replace.
  std::string NextLine() {
    const LineStatus status = reader_.ReadLine(&line_);
    EXPECT_TRUE(status.ok()) << "errno " << status.host_code << ", too long " << status.too_long;
    return line_;
  }
  // Every line of the file, read until the end test is true, with visible control codes.
  std::vector<std::string> ReadAllLines(const std::string& bytes) {
    ReadFrom(bytes);
    std::vector<std::string> lines;
    while (!AtEnd()) lines.push_back(ShowBytes(NextLine()));
    return lines;
  }

  std::map<std::string, std::string> files_;
  std::unique_ptr<host::Host> memory_ = MemoryFiles(files_);
  FaultHost host_{*memory_};
  int handle_ = -1;
  LineReader reader_;
  std::string line_;
};

TEST_F(LineReaderTest, LinesOfEveryLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"A\x1a"
       "B\r\n",
       {"A"}},
      {"A\rB", {"A", "B"}},
      {"A\r", {"A"}},
      {"A\r\n", {"A"}},
      {"\r\n", {""}},
      {"", {}},
      {"\x1a", {}},
      {"A\r\x1a"
       "B",
       {"A"}},
      {"A\nB\r\nC", {"A<LF>B", "C"}},
      {"A\n", {"A<LF>"}},
      {"A\n\rB\rC", {"A<LF><CR>B", "C"}},
      {"A\n\r\rC", {"A<LF><CR>", "C"}},
      {std::string("A\0B\0\r\n\0", 7), {"AB", ""}},
      {"\tx, \"y\" \r\n", {"<TAB>x, \"y\" "}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(ShowBytes(c.bytes));
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines);
    EXPECT_EQ(NextLine(), "") << "a read at the end";
    EXPECT_TRUE(AtEnd()) << "the end stays the end";
    files_["IN.TXT"] += "more\r\n";
    EXPECT_TRUE(AtEnd()) << "even when the file grows";
  }
}

TEST_F(LineReaderTest, LineEndAcrossTheWindowsEdge) {
  // Lines placed so that a CR is the last byte of the first window and its LF the first of
  // the next: the pair must still end one line.
  const std::string a(30000, 'a'), b(30000, 'b'), c(kWindow - 1 - 60004, 'c');
  const std::vector<std::string> lines = ReadAllLines(a + "\r\n" + b + "\r\n" + c + "\r\nZ");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], a);
  EXPECT_EQ(lines[2], c);
  EXPECT_EQ(lines[3], "Z");
}

// The line rules written the plain way, on the whole file at once: what the reader must
// give whatever the window's edges are.
std::vector<std::string> OracleLines(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string line;
    bool after_lf = false;
    while (at < text.size()) {
      const char byte = text[at++];
      if (byte == '\r' && !after_lf) {
        if (at < text.size() && text[at] == '\n') ++at;
        break;
      }
      after_lf = byte == '\n';
      if (byte != '\0') line += byte;
    }
    lines.push_back(ShowBytes(line));
  }
  return lines;
}

TEST_F(LineReaderTest, LineRulesHoldAcrossWindowEdges) {
  // Each pattern is placed so that its bytes straddle the edge of the first window, and
  // again of the second, at every split.
  const std::string kPatterns[] = {
      "\r\n", "\n\r", "\n\r\n", "\r\r", "\0\r\n", "\r\0\n", "\n\0\r", "\x1a", "\0\0", "x\x1a",
  };
  std::string filler;
  for (std::size_t i = 0; filler.size() < 3 * kWindow; ++i) {
    filler += std::string(97 + i % 50, static_cast<char>('a' + i % 26));
    filler += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
  }
  for (const std::string& pattern : kPatterns) {
    for (std::size_t split = 0; split <= pattern.size(); ++split) {
      std::string bytes = filler;
      for (const std::size_t edge : {kWindow, 2 * kWindow}) {
        if (pattern == "\x1a" || pattern == "x\x1a") {
          if (edge != 2 * kWindow) continue;  // the file ends there
        }
        bytes.replace(edge - split, pattern.size(), pattern);
      }
      SCOPED_TRACE(ShowBytes(pattern) + " split after " + std::to_string(split));
      EXPECT_EQ(ReadAllLines(bytes), OracleLines(bytes));
    }
  }
  // A file that ends at a window's edge with a CR: nothing of the window before may be taken
  // for the LF after it.
  const std::string cr_last = "\nA\r\n" + LinesOfSize(kWindow - 6) + "Z\r";
  EXPECT_EQ(ReadAllLines(cr_last), OracleLines(cr_last));
}

TEST_F(LineReaderTest, LongLines) {
  // 32,767 bytes are too long, 32,766 are the longest line: counted over a run of plain
  // bytes and over bytes kept one at a time by their own rule (an LF, a CR after an LF).
  struct Case {
    const char* what;
    std::string bytes;
    bool too_long;
  };
  const Case kCases[] = {
      {"plain bytes", std::string(32767, 'y') + "\r\n", true},
      {"plain bytes", std::string(32766, 'x') + "\r\n", false},
      {"line feeds", std::string(32767, '\n'), true},
      {"line feeds", std::string(32766, '\n') + "\x1a", false},
      {"line feeds, then a kept CR", std::string(32766, '\n') + "\r", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes.size()) + " bytes");
    ReadFrom(c.bytes);
    std::string line;
    const LineStatus status = reader_.ReadLine(&line);
    EXPECT_EQ(status.too_long, c.too_long);
    EXPECT_EQ(status.host_code, 0);
    if (!c.too_long) {
      EXPECT_EQ(line.size(), LineReader::kLongestLine);
    }
  }
}

TEST_F(LineReaderTest, TheHostIsAskedForWholeWindows) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  ReadFrom(bytes);
  int lines = 0;
  while (!AtEnd()) {
    EXPECT_EQ(NextLine(), "line " + std::to_string(lines));
    ++lines;
  }
  EXPECT_EQ(lines, 20000);
  EXPECT_LT(host_.Count(CallKind::kRead), 20);
}

// The host gives fewer bytes than asked for only where the file ends: after such a window
// the host is not asked again, and a file of one full window is asked once more, for nothing.
TEST_F(LineReaderTest, AShortWindowIsTheEnd) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, kWindow - 2, kWindow}) {
    SCOPED_TRACE(size);
    ReadFrom(size == 0 ? std::string() : LinesOfSize(size));
    const int before = host_.Count(CallKind::kRead);
    while (!AtEnd()) NextLine();
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(host_.Count(CallKind::kRead) - before, size == kWindow ? 2 : 1);
  }
}

// A read the host refuses comes back with its errno, wherever the reader needs the next
// window: at the end test, inside a line, or for the LF that may follow a CR.
TEST_F(LineReaderTest, AFailedReadGivesTheHostsErrno) {
  const std::string window_less_10 = LinesOfSize(kWindow - 10);
  const std::string window_less_2 = LinesOfSize(kWindow - 2);
  const std::string window = LinesOfSize(kWindow);
  struct Case {
    const char* what;
    std::string before;  // whole lines read before the failing read
    std::string after;
    int failing_read;  // counted from the first read of the file
  };
  const Case kCases[] = {
      {"the first read, at the end test", "", "a\r\n", 1},
      {"inside a line", window_less_10, std::string(20, 'a') + "\r\n", 2},
      {"for the LF after a CR", window_less_2, "a\r\nb\r\n", 2},
      {"the next window, at the end test", window, "b\r\n", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ReadFrom(c.before + c.after);
    host_.FailCall(CallKind::kRead, host_.Count(CallKind::kRead) + c.failing_read, EIO);
    std::size_t lines = 0;
    LineStatus status;
    for (;;) {
      bool ended = false;
      status = reader_.AtEnd(&ended);
      if (!status.ok() || ended) break;
      std::string line;
      status = reader_.ReadLine(&line);
      if (!status.ok()) break;
      ++lines;
    }
    EXPECT_EQ(status.host_code, EIO);
    EXPECT_FALSE(status.too_long);
    EXPECT_EQ(lines, static_cast<std::size_t>(std::count(c.before.begin(), c.before.end(), '\n')));
  }
}

}  // namespace
}  // namespace morlack::testing
