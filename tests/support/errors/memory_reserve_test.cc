// The reserve of the error stop: what happens when operator new finds no memory.
#include "support/errors/memory_reserve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morlack::support {
namespace {

// operator new calls the handler when it finds no memory; called directly here, so that the
// test needs no real shortage (and runs under the sanitizers, whose allocator would stop
// the process instead).
TEST(MemoryReserve, FirstFailureGivesTheReserveBackAndIsThrown) {
  const MemoryReserve reserve;
  ASSERT_TRUE(reserve.held());
  const std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  EXPECT_THROW(handler(), std::bad_alloc);
  EXPECT_FALSE(reserve.held()) << "the reserve was not given back";
  EXPECT_EQ(std::get_new_handler(), nullptr) << "a second failure must throw at once";
}

// The memory set aside really goes back to the allocator, where the stop that follows can
// find it: 16 KiB.
TEST(MemoryReserve, GivesBackItsSixteenKibibytes) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only the GNU C library's allocator tells what it has handed out";
#else
  const MemoryReserve reserve;
  const std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  // A first throw sets up what unwinding needs; done here, outside the two counts, between
  // which nothing but the handler runs.
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  const std::size_t before = mallinfo2().uordblks;
  bool thrown = false;
  try {
    handler();
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  const std::size_t after = mallinfo2().uordblks;
  if (before == 0) GTEST_SKIP() << "this allocator does not tell what it has handed out";
  EXPECT_TRUE(thrown);
  EXPECT_GE(before - after, std::size_t{16} * 1024)
      << "handed out before " << before << ", after " << after;
#endif
}

TEST(MemoryReserve, HandlerIsRemovedWithTheReserve) {
  { const MemoryReserve reserve; }
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

}  // namespace
}  // namespace morlack::support
