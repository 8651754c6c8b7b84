# Puts the help file Mekoru.hlp beside the GUI program, where the program looks for it.
# Include from the directory that defines the mekoru target, after add_executable(mekoru ...).
set(_mekoru_help_src ${PROJECT_SOURCE_DIR}/resources/Mekoru.hlp)
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(_mekoru_help_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(_mekoru_help_dir ${CMAKE_CURRENT_BINARY_DIR})
endif()
add_custom_command(
  OUTPUT ${_mekoru_help_dir}/Mekoru.hlp
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_mekoru_help_src} ${_mekoru_help_dir}/Mekoru.hlp
  DEPENDS ${_mekoru_help_src}
  COMMENT "Copying Mekoru.hlp beside the program"
  VERBATIM)
add_custom_target(mekoru_helpfile DEPENDS ${_mekoru_help_dir}/Mekoru.hlp)
add_dependencies(mekoru mekoru_helpfile)
