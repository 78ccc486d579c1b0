# The Debian changelog names the version as @PROJECT_VERSION@, filled in
# here. It and the man page (filled in by the main CMakeLists.txt) are
# installed compressed, as distributions keep them; the copyright goes with
# the documentation.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
set(VELNM_MAN_GZ ${CMAKE_BINARY_DIR}/velnm.1.gz)
set(VELNM_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VELNM_MAN_GZ}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/velnm.1 > ${VELNM_MAN_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/velnm.1)
add_custom_command(OUTPUT ${VELNM_CHANGELOG_GZ}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/changelog > ${VELNM_CHANGELOG_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog)
add_custom_target(velnm_docs ALL DEPENDS ${VELNM_MAN_GZ} ${VELNM_CHANGELOG_GZ})

install(FILES ${VELNM_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The user's changelog beside the package's.
install(FILES packaging/copyright ${VELNM_CHANGELOG_GZ} CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velnm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "velnm developers")
set(CPACK_PACKAGE_CONTACT "velnm developers <velnm@velnm.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lister for text object files")
set(CPACK_PACKAGE_DESCRIPTION "velnm reads object files in a plain-text record format, one record per
line, and lists every symbol with its value in four hexadecimal digits, a
type letter (T, D, B, ? or U) and its name, under a heading for each
module. It reads DOS text files and response files, in one pass with
constant memory.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)
