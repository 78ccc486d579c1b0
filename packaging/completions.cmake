# The completions for bash, zsh and fish, written at build time from the
# option table by a small program of the build (run under the emulator when
# cross-building), into completions/ of the build folder; installed where
# each shell looks for them.
add_executable(velnm_completions src/completions.cpp src/completions_main.cpp)
target_link_libraries(velnm_completions PRIVATE velnm_core)
# The emulator runs it without the target's libraries.
if(CMAKE_CROSSCOMPILING)
  target_link_options(velnm_completions PRIVATE -static)
endif()

# shell, file in completions/, folder below the data folder, installed name.
# zsh's folder is chosen when installing, from the prefix then in force
# (CPack installs the package under /usr): under /usr, where a
# distribution's packages go, vendor-completions; under any other prefix
# (/usr/local), site-functions, which zsh's fpath holds for its own prefix
# and /usr/local.
set(VELNM_COMPLETION_bash velnm.bash bash-completion/completions velnm)
set(VELNM_COMPLETION_zsh _velnm "zsh/\${VELNM_ZSH_FOLDER}" _velnm)
set(VELNM_COMPLETION_fish velnm.fish fish/vendor_completions.d velnm.fish)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(VELNM_ZSH_FOLDER vendor-completions)
  else()
    set(VELNM_ZSH_FOLDER site-functions)
  endif()")
set(VELNM_COMPLETION_FILES)
foreach(shell bash zsh fish)
  list(GET VELNM_COMPLETION_${shell} 0 file)
  list(GET VELNM_COMPLETION_${shell} 1 folder)
  list(GET VELNM_COMPLETION_${shell} 2 name)
  set(script ${CMAKE_BINARY_DIR}/completions/${file})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completions
    COMMAND velnm_completions ${shell} ${script}
    DEPENDS velnm_completions
    COMMENT "Writing the ${shell} completion")
  list(APPEND VELNM_COMPLETION_FILES ${script})
  install(FILES ${script} DESTINATION ${CMAKE_INSTALL_DATADIR}/${folder} RENAME ${name})
endforeach()
add_custom_target(velnm_completion_scripts ALL DEPENDS ${VELNM_COMPLETION_FILES})
