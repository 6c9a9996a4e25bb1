// The reserve for the error stop (memory_reserve.h), given back by the new-handler that
// operator new calls when it finds no memory.
#include "support/errors/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace morlack::support {
namespace {

// Enough for the exception objects of the stop and of a close that fails again.
constexpr std::size_t kReserveBytes = 16 * 1024;

char* reserve = nullptr;
std::new_handler previous_handler = nullptr;

void GiveBackAndFail() {
  std::free(reserve);
  reserve = nullptr;
  // Later failures go straight to bad_alloc: the run is ending through the error stop.
  std::set_new_handler(previous_handler);
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve() {
  // malloc, not new: a failing new throws, and with memory this short the runtime may have
  // no room left for the exception either.
  reserve = static_cast<char*>(std::malloc(kReserveBytes));
  previous_handler = std::set_new_handler(GiveBackAndFail);
}

MemoryReserve::~MemoryReserve() {
  std::set_new_handler(previous_handler);
  std::free(reserve);
  reserve = nullptr;
}

bool MemoryReserve::held() const { return reserve != nullptr; }

}  // namespace morlack::support
