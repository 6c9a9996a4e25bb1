# Cross build for Linux on 64-bit ARM (g++-aarch64-linux-gnu, qemu-aarch64-static).
set(MORLACK_TARGET_ARCH aarch64)
set(MORLACK_TARGET_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
