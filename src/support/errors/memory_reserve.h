// Memory set aside for the error stop. When an allocation fails, the reserve is given back
// first and the failure is then thrown as std::bad_alloc, so that the exception itself, and
// anything the error stop needs while it reports and closes every channel, still finds room
// even when the system has nothing left.
#pragma once

namespace morlack::support {

// Sets the reserve aside and installs the allocation-failure handler for its lifetime.
// One at a time.
class MemoryReserve {
 public:
  MemoryReserve();
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  // False when not even the reserve found room: a failed allocation could then not be
  // thrown at all (the C++ runtime needs memory for the exception), so the run must not
  // begin.
  bool held() const;
};

}  // namespace morlack::support
