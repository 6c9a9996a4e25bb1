# The shared part of the cross builds for Linux with Debian's <arch>-linux-gnu tool chains:
# the including file sets MORLACK_TARGET_ARCH. The programs are linked statically, so
# qemu-<arch>-static runs them with no target library path; ctest and the test discovery
# run every test program through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MORLACK_TARGET_ARCH})

set(CMAKE_C_COMPILER ${MORLACK_TARGET_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${MORLACK_TARGET_ARCH}-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(MORLACK_QEMU qemu-${MORLACK_TARGET_ARCH}-static)
if(MORLACK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORLACK_QEMU})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MORLACK_TARGET_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
