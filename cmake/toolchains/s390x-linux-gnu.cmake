# Cross build for Linux on IBM Z, a big-endian machine (g++-s390x-linux-gnu,
# qemu-s390x-static).
set(MORLACK_TARGET_ARCH s390x)
set(MORLACK_TARGET_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
