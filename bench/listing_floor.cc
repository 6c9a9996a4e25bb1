// The floor that bench/compare holds morlack's times against: a formatter with nothing but
// the listing to do. It copies a script whose lines all end in CR LF to an output file, and
// puts in place of each line holding "%patchfile" the same "%patch" listing that morlack
// writes (the address is the five bytes from the line's first "$", the name what follows
// the byte after them, both without blanks around them), so that bench/compare can check
// with cmp that it writes exactly morlack's OUTPUT.PAT. It has no name rules, no work file,
// no console and no checks beyond what it needs to stop on a fault; the fastest way found
// to write the listing: the binary read in page-aligned blocks of 128 KiB, sixteen items
// built at a time, and one write per block from a page-aligned buffer, the bytes placed at
// the offset within a page at which they land in the file.
//
//   listing_floor [--reserve] SCRIPT OUTPUT
//
// --reserve sets the disk space of each listing of more than one block aside first
// (fallocate, the file's length kept), as morlack does; on some file systems that pays,
// on others (tmpfs) it costs. Exit status 0, or 1 with a message on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kBlock = 128 * 1024;       // bytes of binary per read; a multiple of 16
constexpr std::size_t kLineBytes = 16 * 4 + 14;  // sixteen " $HH" items, CR LF, 12 blanks
constexpr std::size_t kOutputRoom = kBlock / 16 * kLineBytes + 2 * kPage;
constexpr char kHex[] = "0123456789ABCDEF";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "listing_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct FreeDeleter {
  void operator()(char* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

Buffer PageAligned(std::size_t size) {
  void* bytes = nullptr;
  if (::posix_memalign(&bytes, kPage, size) != 0) Fail("memory");
  return Buffer(static_cast<char*>(bytes));
}

// One whole line: sixteen items and the break that follows every sixteenth byte.
char* PutLine(const unsigned char* bytes, char* out) {
#if defined(__SSE2__)
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), nibble);
  const __m128i low = _mm_and_si128(value, nibble);
  // '0' + n, and 7 more from 10 on, which makes 'A' to 'F'.
  const auto digits = [](__m128i n) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
  };
  const __m128i high_digits = digits(high);
  const __m128i low_digits = digits(low);
  const __m128i pairs_0_7 = _mm_unpacklo_epi8(high_digits, low_digits);
  const __m128i pairs_8_15 = _mm_unpackhi_epi8(high_digits, low_digits);
  const __m128i blank_dollar = _mm_set1_epi16(static_cast<short>(' ' | ('$' << 8)));
  auto* items = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(items + 0, _mm_unpacklo_epi16(blank_dollar, pairs_0_7));
  _mm_storeu_si128(items + 1, _mm_unpackhi_epi16(blank_dollar, pairs_0_7));
  _mm_storeu_si128(items + 2, _mm_unpacklo_epi16(blank_dollar, pairs_8_15));
  _mm_storeu_si128(items + 3, _mm_unpackhi_epi16(blank_dollar, pairs_8_15));
  out += 64;
#else
  for (int i = 0; i < 16; ++i) {
    *out++ = ' ';
    *out++ = '$';
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 15];
  }
#endif
  std::memcpy(out, "\r\n            ", 14);
  return out + 14;
}

// The output file, written from one page-aligned buffer in which the pending bytes start
// at the offset within a page of the place in the file where they go.
class Output {
 public:
  Output(const char* path, bool reserve) : buffer_(PageAligned(kOutputRoom)), reserve_(reserve) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) Fail(path);
  }
  // Room for size more bytes; what is pending is written out first when there is not, so
  // that a block's listing goes out in one write with what came before it.
  char* Room(std::size_t size) {
    if (Start() + fill_ + size > kOutputRoom) Flush();
    return buffer_.get() + Start() + fill_;
  }
  void Wrote(std::size_t size) { fill_ += size; }
  void Put(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    Wrote(text.size());
  }
  void Reserve(std::uint64_t size) {
    if (!reserve_ || size <= kBlock) return;
    const std::uint64_t at = written_ + fill_;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(size)) !=
            0 &&
        errno != EOPNOTSUPP) {
      Fail("fallocate");
    }
  }
  void Flush() {
    const char* from = buffer_.get() + Start();
    for (std::size_t left = fill_; left > 0;) {
      const ssize_t done = ::write(fd_, from, left);
      if (done < 0) {
        if (errno == EINTR) continue;
        Fail("write");
      }
      from += done;
      left -= static_cast<std::size_t>(done);
    }
    written_ += fill_;
    fill_ = 0;
  }
  void Close() {
    Flush();
    if (::close(fd_) != 0) Fail("close");
  }

 private:
  std::size_t Start() const { return static_cast<std::size_t>(written_ % kPage); }

  Buffer buffer_;
  bool reserve_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::size_t fill_ = 0;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The listing of one file after its head: whole lines of sixteen, the open last line, CR LF.
void List(const std::string& name, char* block, Output& out) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) Fail(name);
  struct stat status;
  if (::fstat(fd, &status) != 0) Fail(name);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  out.Reserve(size / 16 * kLineBytes + size % 16 * 4 + 2);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t want = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd, block + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(name + ": read");
      got += static_cast<std::size_t>(n);
    }
    const std::size_t lines = got / 16;
    const std::size_t rest = got % 16;
    char* const start = out.Room(lines * kLineBytes + rest * 4);
    char* at = start;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    for (std::size_t line = 0; line < lines; ++line) at = PutLine(bytes + 16 * line, at);
    for (std::size_t i = 0; i < rest; ++i) {
      const unsigned char value = bytes[16 * lines + i];
      *at++ = ' ';
      *at++ = '$';
      *at++ = kHex[value >> 4];
      *at++ = kHex[value & 15];
    }
    out.Wrote(static_cast<std::size_t>(at - start));
    left -= got;
  }
  ::close(fd);
  out.Put("\r\n");
}

std::string ReadWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) Fail(path);
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(path);
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool reserve = argc == 4 && std::strcmp(argv[1], "--reserve") == 0;
  if (argc != (reserve ? 4 : 3)) {
    std::fprintf(stderr, "usage: listing_floor [--reserve] SCRIPT OUTPUT\n");
    return 2;
  }
  const std::string script = ReadWhole(argv[argc - 2]);
  Output out(argv[argc - 1], reserve);
  const Buffer block = PageAligned(kBlock);
  for (std::size_t at = 0; at < script.size();) {
    const std::size_t end = script.find('\n', at);
    if (end == std::string::npos || end == at || script[end - 1] != '\r') {
      errno = EINVAL;
      Fail("a line that does not end in CR LF");
    }
    const std::string_view line(script.data() + at, end - 1 - at);
    at = end + 1;
    const std::size_t dollar = line.find('$');
    if (line.find("%patchfile") == std::string_view::npos) {
      out.Put(line);
      out.Put("\r\n");
    } else if (dollar == std::string_view::npos || line.size() < dollar + 5) {
      errno = EINVAL;
      Fail("a directive without an address");
    } else {
      out.Put("%patch ");
      out.Put(Trimmed(line.substr(dollar, 5)));
      List(std::string(Trimmed(line.substr(std::min(line.size(), dollar + 6)))), block.get(), out);
    }
  }
  out.Close();
  return 0;
}
