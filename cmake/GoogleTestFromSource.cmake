# Builds GoogleTest from the source tree that Debian's googletest package ships, with the
# compiler of the current build. A cross build cannot link the host's prebuilt libgtest,
# which is compiled for the build machine; any toolchain gets a matching one this way.
#
# Gives the same targets as find_package(GTest): GTest::gtest and GTest::gtest_main.
# MORLACK_GTEST_SOURCE_DIR names another source tree (the one holding googletest/).
set(MORLACK_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest source tree for builds that cannot use the installed library")

if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  return()
endif()
if(NOT EXISTS ${MORLACK_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest source in ${MORLACK_GTEST_SOURCE_DIR}: install Debian's "
                      "googletest package (tools/setup does) or set MORLACK_GTEST_SOURCE_DIR")
endif()

# Only the test library: no mock library, nothing installed, GoogleTest's own tests off.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_build_tests OFF CACHE BOOL "" FORCE)
set(gtest_build_samples OFF CACHE BOOL "" FORCE)
# SYSTEM: the project's warning flags and -Werror do not reach GoogleTest's headers.
add_subdirectory(${MORLACK_GTEST_SOURCE_DIR}/googletest
                 ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
