# Cross build for Linux on s390x with Debian's s390x-linux-gnu tool chain. The programs are
# linked statically, so qemu-s390x-static runs them with no target library path; ctest and
# the test discovery run every test program through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(MORLACK_QEMU qemu-s390x-static)
if(MORLACK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORLACK_QEMU})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
