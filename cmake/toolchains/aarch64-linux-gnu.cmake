# Cross build for Linux on aarch64 with Debian's aarch64-linux-gnu tool chain. The programs are
# linked statically, so qemu-aarch64-static runs them with no target library path; ctest and
# the test discovery run every test program through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(MORLACK_QEMU qemu-aarch64-static)
if(MORLACK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORLACK_QEMU})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
