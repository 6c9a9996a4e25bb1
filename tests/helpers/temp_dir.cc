// Private temporary folders for tests (temp_dir.h).
#include "helpers/temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace morlack::testing {
namespace {

// Lowers this process's file size limit, and so that of every program it starts, to
// 512 MiB, well above what any test writes (the largest, a listing of 144 MB): a fault that makes
// the program write without end then stops there, instead of filling the disk with folders that
// failing tests keep. Never raises a limit.
void BoundFileSizes() {
#ifndef _WIN32
  constexpr rlim_t kBound = rlim_t{1} << 29;
  rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) != 0 || size.rlim_cur <= kBound) return;
  size.rlim_cur = kBound;
  setrlimit(RLIMIT_FSIZE, &size);
#endif
}

}  // namespace

TempDir::TempDir() {
  static const bool bounded = (BoundFileSizes(), true);
  static_cast<void>(bounded);
  // The system's folder for temporary files ($TMPDIR or /tmp on POSIX), and a name in it
  // that nobody has taken yet; "/" between components on every system.
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "morlack-test-%08llx",
                  static_cast<unsigned long long>(random() & 0xffffffffu));
    std::error_code error;
    if (fs::create_directory(base / name, error)) {
      fs::permissions(base / name, fs::perms::owner_all, error);
      path_ = (base / name).generic_string();
      return;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.generic_string());
}

TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const bool failed = info != nullptr && info->result() != nullptr && info->result()->Failed();
  if (failed) {
    std::cerr << "Test data has been left in " << path_ << "\n";
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  WriteFile(*this / name, bytes);
}

std::string TempDir::Read(std::string_view name) const { return ReadFile(*this / name); }

bool TempDir::Exists(std::string_view name) const {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(*this / name, ignored));
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace morlack::testing
