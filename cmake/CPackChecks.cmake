# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the Debian package's
# dependency scan runs dpkg-shlibdeps, and CPack runs the program "file" on every installed file
# first; without it CPack would fail inside its scan.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(MEKORU_FILE_PROGRAM file)
  if(NOT MEKORU_FILE_PROGRAM)
    message(FATAL_ERROR "The Debian package needs the program 'file' for its dependency scan: "
                        "apt-get install file (bash scripts/deps installs it)")
  endif()
endif()
