# velnm.exe as Windows shows it and as its users download it: a version
# resource and a manifest compiled into the program, and a zip that holds
# the program with its README for Windows users, licence, changelog and
# manual as DOS text files, and the sample object files.
enable_language(RC)

# FILEVERSION wants four numbers: "0.2" gives 0,2,0,0.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND VELNM_VERSION_PARTS ${number})
endforeach()
list(JOIN VELNM_VERSION_PARTS "," VELNM_RC_VERSION)
list(JOIN VELNM_VERSION_PARTS "." VELNM_MANIFEST_VERSION)
set(VELNM_MANIFEST ${CMAKE_BINARY_DIR}/velnm.exe.manifest)
configure_file(packaging/velnm.exe.manifest.in ${VELNM_MANIFEST} @ONLY)
configure_file(packaging/velnm.rc.in ${CMAKE_BINARY_DIR}/velnm.rc @ONLY)
target_sources(velnm PRIVATE ${CMAKE_BINARY_DIR}/velnm.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/velnm.rc APPEND PROPERTY OBJECT_DEPENDS ${VELNM_MANIFEST})
# The program that is shipped carries no debug sections.
target_link_options(velnm PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# Checks of what only the Windows platform has, run under Wine by
# make test-windows; not part of the program.
add_executable(velnm_windows_paths_test EXCLUDE_FROM_ALL tests/windows_paths_test.cpp)
target_link_libraries(velnm_windows_paths_test PRIVATE velnm_core)
add_executable(velnm_windows_read_at_test EXCLUDE_FROM_ALL tests/windows_read_at_test.cpp)
target_link_libraries(velnm_windows_read_at_test PRIVATE velnm_core)

# The documents, with the line ends Notepad and every Windows tool expect.
set(VELNM_DOS_TEXT ${PROJECT_SOURCE_DIR}/packaging/dos-text.cmake)
set(VELNM_WINDOWS_DOCS)
function(velnm_dos_text in out)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${CMAKE_BINARY_DIR}/${out} ${ARGN} -P ${VELNM_DOS_TEXT}
    DEPENDS ${in} ${VELNM_DOS_TEXT})
  list(APPEND VELNM_WINDOWS_DOCS ${CMAKE_BINARY_DIR}/${out})
  set(VELNM_WINDOWS_DOCS ${VELNM_WINDOWS_DOCS} PARENT_SCOPE)
endfunction()
# The README of the zip is a page of its own, written for Windows users.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt ${CMAKE_BINARY_DIR}/windows-readme.txt @ONLY)
velnm_dos_text(${CMAKE_BINARY_DIR}/windows-readme.txt README.txt)
velnm_dos_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
velnm_dos_text(${PROJECT_SOURCE_DIR}/CHANGELOG.md CHANGELOG.md)
velnm_dos_text(${CMAKE_BINARY_DIR}/velnm.1 velnm.txt -DMAN=1)
add_custom_target(velnm_windows_docs ALL DEPENDS ${VELNM_WINDOWS_DOCS})

# Everything in one folder, as a user unpacks it and runs velnm.exe there.
install(TARGETS velnm RUNTIME DESTINATION .)
install(FILES ${VELNM_WINDOWS_DOCS} DESTINATION .)
# The samples the README's examples list, as they are.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velnm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "velnm developers")
set(CPACK_PACKAGE_FILE_NAME velnm-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
