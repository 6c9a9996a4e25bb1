// The reserve of the error stop: what happens when operator new finds no memory.
#include "support/errors/memory_reserve.h"

#include <gtest/gtest.h>

#include <new>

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

TEST(MemoryReserve, HandlerIsRemovedWithTheReserve) {
  { const MemoryReserve reserve; }
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

}  // namespace
}  // namespace morlack::support
