# The shared part of the cross builds for Linux with Debian's <arch>-linux-gnu tool chains:
# the including file sets MORLACK_TARGET_ARCH and MORLACK_TARGET_LOADER, the name of the
# target's dynamic loader. The programs link the target's C library as shared, as on the
# target (the Debian package depends on it there). qemu-<arch>-static runs each through the
# loader in /usr/<arch>-linux-gnu/lib, which finds the libraries there: qemu's own -L would
# also send every absolute path the program opens, the root folder's among them, into that
# folder. ctest and the test discovery run every test program this way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MORLACK_TARGET_ARCH})

set(CMAKE_C_COMPILER ${MORLACK_TARGET_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${MORLACK_TARGET_ARCH}-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${MORLACK_TARGET_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MORLACK_QEMU qemu-${MORLACK_TARGET_ARCH}-static)
if(MORLACK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORLACK_QEMU} ${CMAKE_FIND_ROOT_PATH}/lib/${MORLACK_TARGET_LOADER}
      --library-path ${CMAKE_FIND_ROOT_PATH}/lib)
endif()
