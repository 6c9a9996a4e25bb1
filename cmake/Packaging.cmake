# Installs the manual page beside the executable and describes the package that cpack
# builds from the install tree: a Debian package (`cpack -G DEB`), or for Windows a ZIP
# file (`cpack -G ZIP`) with morlack.exe, the README and the manual page as plain text.

set(MORLACK_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/morlack.1)
set(CPACK_PACKAGE_NAME morlack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The page set as text by groff, CR LF at the line ends for the editors of Windows.
  find_program(MORLACK_GROFF groff)
  if(NOT MORLACK_GROFF)
    message(FATAL_ERROR "groff is needed to set the manual page for the Windows package")
  endif()
  set(MORLACK_MAN_TEXT ${PROJECT_BINARY_DIR}/morlack.txt)
  add_custom_command(OUTPUT ${MORLACK_MAN_TEXT}
                     COMMAND sh -c "${MORLACK_GROFF} -man -Tascii -P-cbou \"$0\" | sed 's/$/\\r/' > \"$1\""
                             ${MORLACK_MAN_PAGE} ${MORLACK_MAN_TEXT}
                     DEPENDS ${MORLACK_MAN_PAGE}
                     COMMENT "Setting the manual page as text"
                     VERBATIM)
  add_custom_target(man-page ALL DEPENDS ${MORLACK_MAN_TEXT})
  install(FILES ${MORLACK_MAN_TEXT} ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

# The page is installed compressed, as Debian's tools and man expect, when gzip is there.
find_program(MORLACK_GZIP gzip)
if(MORLACK_GZIP)
  set(MORLACK_MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/morlack.1.gz)
  add_custom_command(OUTPUT ${MORLACK_MAN_PAGE_GZ}
                     COMMAND sh -c "${MORLACK_GZIP} -9 -n -c \"$0\" > \"$1\""
                             ${MORLACK_MAN_PAGE} ${MORLACK_MAN_PAGE_GZ}
                     DEPENDS ${MORLACK_MAN_PAGE}
                     COMMENT "Compressing the manual page"
                     VERBATIM)
  add_custom_target(man-page ALL DEPENDS ${MORLACK_MAN_PAGE_GZ})
  install(FILES ${MORLACK_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${MORLACK_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_DESCRIPTION "morlack reads a patch script, copies it with CR LF line ends \
into OUTPUT.PAT\nand replaces every %patchfile directive by a %patch listing of the named \
binary\nfile: the load address, then every byte as a hex item, sixteen to a line.")
set(CPACK_PACKAGE_CONTACT "morlack maintainers <morlack@localhost>")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

find_program(MORLACK_DPKG dpkg)
if(MORLACK_DPKG)
  execute_process(COMMAND ${MORLACK_DPKG} --print-architecture
                  OUTPUT_VARIABLE MORLACK_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE MORLACK_DPKG_RESULT)
  if(MORLACK_DPKG_RESULT EQUAL 0 AND MORLACK_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORLACK_DEB_ARCH})
  endif()
endif()

# Let dpkg-shlibdeps read the libraries the executable really links; without it, name the
# two that every C++ program built here needs.
find_program(MORLACK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORLACK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

set(CPACK_GENERATOR DEB)
include(CPack)
