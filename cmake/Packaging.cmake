# Everything that is installed, and the package that cpack builds from the install tree: a
# Debian package (`cpack -G DEB`), or for Windows a ZIP file (`cpack -G ZIP`) made for
# Windows users.
#
# The files installed beside the program are made when the program is built, so that an
# install or a package works after any build of the program, whichever target asked for it.

set(CPACK_PACKAGE_NAME morlack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
# Folders of the package readable by all, whatever the umask of the one who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# An installed program is stripped, as `cmake --install --strip` would: the install rule of
# the program reads this variable, which `--strip` alone sets otherwise.
option(MORLACK_INSTALL_STRIPPED "strip the program when it is installed" ON)
if(MORLACK_INSTALL_STRIPPED)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)")
endif()

set(MORLACK_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/morlack.1)
set(MORLACK_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)
set(morlack_made_files)

if(WIN32)
  # A Windows program is unpacked into one folder, with morlack.exe at its top.
  install(TARGETS morlack RUNTIME DESTINATION .)

  # The texts in CR LF, for the editors of Windows: the README written for Windows users,
  # the licence, and the manual page set as text by groff.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                 ${MORLACK_PACKAGE_FILES}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${MORLACK_PACKAGE_FILES}/LICENSE.txt @ONLY
                 NEWLINE_STYLE CRLF)
  find_program(MORLACK_GROFF groff)
  if(NOT MORLACK_GROFF)
    message(FATAL_ERROR "groff is needed to set the manual page for the Windows package")
  endif()
  set(man_text ${MORLACK_PACKAGE_FILES}/morlack.txt)
  add_custom_command(OUTPUT ${man_text}
                     COMMAND sh -c "${MORLACK_GROFF} -man -Tascii -P-cbou \"$0\" | sed 's/$/\\r/' > \"$1\""
                             ${MORLACK_MAN_PAGE} ${man_text}
                     DEPENDS ${MORLACK_MAN_PAGE}
                     COMMENT "Setting the manual page as text"
                     VERBATIM)
  list(APPEND morlack_made_files ${man_text})
  install(FILES ${MORLACK_PACKAGE_FILES}/README.txt ${MORLACK_PACKAGE_FILES}/LICENSE.txt
                ${man_text}
          DESTINATION .)
  # The bundled example, as it is in the source tree, to convert where it is unpacked.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/PATCH.PAT ${PROJECT_SOURCE_DIR}/examples/LOGO.BIN
                ${PROJECT_SOURCE_DIR}/examples/COLOURS.BIN ${PROJECT_SOURCE_DIR}/examples/MESSAGE.BIN
          DESTINATION example)

  add_custom_target(package-files DEPENDS ${morlack_made_files})
  add_dependencies(morlack package-files)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

install(TARGETS morlack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripping keeps the .comment section, where each compiler names itself; an installed
# program, the packages' among them, goes without it, as Debian's own do, wherever the
# tool chain has objcopy.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:morlack>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# Compresses source into the build tree as name.gz, as Debian's tools and man expect, and
# installs it into destination; the file is installed as it is when there is no gzip.
find_program(MORLACK_GZIP gzip)
function(morlack_install_compressed source name destination)
  if(NOT MORLACK_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(compressed ${MORLACK_PACKAGE_FILES}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\""
                             ${MORLACK_GZIP} ${source} ${compressed}
                     DEPENDS ${source}
                     COMMENT "Compressing ${name}"
                     VERBATIM)
  set(morlack_made_files ${morlack_made_files} ${compressed} PARENT_SCOPE)
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

morlack_install_compressed(${MORLACK_MAN_PAGE} morlack.1 ${CMAKE_INSTALL_MANDIR}/man1)
morlack_install_compressed(${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog
                           ${CMAKE_INSTALL_DOCDIR})

# The copyright file in Debian's machine-readable form, made from LICENSE: its copyright
# line, then the terms (what follows that line) as the text of the Expat licence, which is
# Debian's name for the MIT licence.
set(MORLACK_PACKAGE_MAINTAINER "The morlack authors <authors@morlack.invalid>"
    CACHE STRING "the maintainer of the Debian package: a name and a mail address")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(MORLACK_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n+" "" terms "${licence}")
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " MORLACK_LICENCE_TERMS " ${terms}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in
               ${MORLACK_PACKAGE_FILES}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${MORLACK_PACKAGE_FILES}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(package-files DEPENDS ${morlack_made_files})
add_dependencies(morlack package-files)

# The Debian package alone carries the reasons for lintian's findings that do not apply
# (packaging/debian/lintian-overrides); an install from source has no use for them.
set(package_only ${MORLACK_PACKAGE_FILES}/debian-only)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
               ${package_only}/usr/share/lintian/overrides/morlack COPYONLY)
# The folder holds the files as they lie from the root of the package, which takes their
# modes as they are: made readable by all here, whatever the umask.
file(CHMOD_RECURSE ${package_only}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALLED_DIRECTORIES ${package_only} .)

set(CPACK_PACKAGE_DESCRIPTION "morlack reads a patch script, copies it with CR LF line ends \
into OUTPUT.PAT\nand replaces every %patchfile directive by a %patch listing of the named \
binary\nfile: the load address, then every byte as a hex item, sixteen to a line.")
set(CPACK_PACKAGE_CONTACT "${MORLACK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORLACK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The package's architecture is the one the program is built for: this machine's, or for a
# cross build the Debian name of the compiler's target (aarch64-linux-gnu is arm64).
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(architecture_query dpkg-architecture -t ${target_triplet} -qDEB_HOST_ARCH)
else()
  set(architecture_query dpkg --print-architecture)
endif()
execute_process(COMMAND ${architecture_query}
                OUTPUT_VARIABLE MORLACK_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE MORLACK_DPKG_RESULT ERROR_QUIET)
if(MORLACK_DPKG_RESULT EQUAL 0 AND MORLACK_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORLACK_DEB_ARCH})
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "no Debian architecture for ${target_triplet}: dpkg-architecture "
                      "(dpkg-dev) is needed to package a cross build")
endif()

# Let dpkg-shlibdeps read the libraries the executable really links; without it, name the
# two that every C++ program built here needs. It knows only this machine's libraries: for
# a cross build, cpack reads the same from the Debian cross packages that hold the target's
# (cmake/CrossPackageDepends.cmake).
find_program(MORLACK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CMAKE_CROSSCOMPILING)
  file(GENERATE OUTPUT ${MORLACK_PACKAGE_FILES}/cpack-project.cmake CONTENT "\
set(MORLACK_PROGRAM \"$<TARGET_FILE:morlack>\")
set(MORLACK_READELF \"${CMAKE_READELF}\")
set(MORLACK_TARGET_LIBRARIES \"${CMAKE_FIND_ROOT_PATH}/lib\")
include(\"${PROJECT_SOURCE_DIR}/cmake/CrossPackageDepends.cmake\")
")
  set(CPACK_PROJECT_CONFIG_FILE ${MORLACK_PACKAGE_FILES}/cpack-project.cmake)
elseif(MORLACK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

set(CPACK_GENERATOR DEB)
include(CPack)
