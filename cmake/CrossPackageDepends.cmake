# Read by cpack when it packages a cross build (its CPACK_PROJECT_CONFIG_FILE): the Depends
# of the package, worked out as dpkg-shlibdeps does for a native build, which it cannot do
# with another machine's libraries. Each library that the program needs (a NEEDED entry of
# readelf) is looked for in the target's library folder; the Debian cross package holding
# it (libc6-arm64-cross) names in its shlibs file what a program linked with it needs
# (libc6:arm64 (>= 2.36)), which on the target is that package: libc6 (>= 2.36).
#
# Set before: MORLACK_PROGRAM, the built program; MORLACK_READELF; MORLACK_TARGET_LIBRARIES,
# the target's library folder.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

execute_process(COMMAND ${MORLACK_READELF} -dW ${MORLACK_PROGRAM}
                OUTPUT_VARIABLE dynamic_section RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the libraries that ${MORLACK_PROGRAM} needs: build it first")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic_section}")

set(depends)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.+)\\]$" "\\1" soname "${entry}")
  set(library ${MORLACK_TARGET_LIBRARIES}/${soname})
  execute_process(COMMAND dpkg-query -S ${library}
                  OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no Debian package holds ${library}, which the program needs")
  endif()
  string(REGEX REPLACE ":.*" "" package "${owner}")
  execute_process(COMMAND dpkg-query --control-path ${package} shlibs
                  OUTPUT_VARIABLE shlibs_file OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A shlibs line is "NAME VERSION DEPENDENCY": libc.so.6 is "libc 6 ...", ld64.so.1
  # "ld64 1 ...".
  string(REGEX REPLACE "^(.+)\\.so\\.(.+)$" "\\1 \\2 " key "${soname}")
  set(dependency)
  if(shlibs_file)
    file(STRINGS ${shlibs_file} lines)
    foreach(line IN LISTS lines)
      string(FIND "${line}" "${key}" at)
      if(at EQUAL 0)
        string(LENGTH "${key}" key_length)
        string(SUBSTRING "${line}" ${key_length} -1 dependency)
        break()
      endif()
    endforeach()
  endif()
  if(NOT dependency)
    message(FATAL_ERROR "${package} names no dependency for ${soname} in its shlibs file")
  endif()
  # The package as the target machine calls it: libc6:arm64 is its libc6. An architecture
  # begins with a letter, an epoch's version (1:2.3) with a digit.
  string(REGEX REPLACE ":[a-z][a-z0-9]*" "" dependency "${dependency}")
  list(APPEND depends "${dependency}")
endforeach()
list(REMOVE_DUPLICATES depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
