# Cross build for Linux on 64-bit ARM (g++-aarch64-linux-gnu, qemu-aarch64-static).
set(MORLACK_TARGET_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-static.cmake)
