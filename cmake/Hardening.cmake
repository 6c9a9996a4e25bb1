# The hardening a Debian package is expected to have, for every target built here (the
# program, its tests and benchmarks alike, so that the tests run the code that ships):
# checked buffer calls (_FORTIFY_SOURCE, level 3 where the compiler and C library have it,
# else 2), stack protector, stack clash protection, control-flow protection where the
# target has it, a position-independent executable, and full RELRO with every symbol bound
# at load (BIND_NOW). tests/scripts/hardening.sh reads the built program and fails when one
# of these is missing.
#
# Each flag is taken only when the tool chain accepts it, so a system whose compiler or
# linker lacks one still builds. Windows programs are left as they are: MinGW-w64 has its
# own forms of these, and the ZIP file is unchanged. The sanitizer and fuzz presets turn it
# off: their builds are never shipped, and the sanitizers' is a Debug build, which goes
# without _FORTIFY_SOURCE.
option(MORLACK_HARDENING "build with the hardening flags of a Debian package" ON)
if(NOT MORLACK_HARDENING OR WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# _FORTIFY_SOURCE needs optimisation: glibc warns without it (an error under -Werror), so a
# Debug build goes without. Level 3 checks sizes known only at run time too.
set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
check_cxx_source_compiles([[
#include <cstring>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error no fortify level 3
#endif
int main() { return 0; }]] MORLACK_HAS_FORTIFY_3)
unset(CMAKE_REQUIRED_FLAGS)
if(MORLACK_HAS_FORTIFY_3)
  set(fortify_level 3)
else()
  set(fortify_level 2)
endif()
# -U first: some compilers define _FORTIFY_SOURCE themselves, and a second definition
# would be a warning.
set(fortify -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify_level})
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${fortify}>")

foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "MORLACK_HAS${flag}" accepted)
  check_cxx_compiler_flag(${flag} ${accepted})
  if(${accepted})
    add_compile_options(${flag})
  endif()
endforeach()

# Programs and the static libraries linked into them are position-independent executable
# code; a library that is loaded (the tests' preload library) keeps the -fPIC that CMake
# gives it. -fPIE, not -fPIC, for the static libraries: it lets the compiler inline calls
# between their functions, as in a program.
check_cxx_compiler_flag(-fPIE MORLACK_HAS_PIE_CODE)
check_linker_flag(CXX -pie MORLACK_LINKS_PIE)
if(MORLACK_HAS_PIE_CODE AND MORLACK_LINKS_PIE)
  set(loaded_library "$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>")
  add_compile_options("$<$<NOT:${loaded_library}>:-fPIE>")
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
endif()
check_linker_flag(CXX "LINKER:-z,relro,-z,now" MORLACK_LINKS_RELRO_NOW)
if(MORLACK_LINKS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()

# The code-generation flags each compiled file had, in a section of the program
# (.GCC.command.line): the one place the program itself shows its stack and control-flow
# protection, which leave no other mark that readelf can read. It names flags only, no
# folders, and stripping keeps it.
check_cxx_compiler_flag(-frecord-gcc-switches MORLACK_RECORDS_SWITCHES)
if(MORLACK_RECORDS_SWITCHES)
  add_compile_options(-frecord-gcc-switches)
endif()
