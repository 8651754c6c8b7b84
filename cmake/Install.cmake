# Installing Mekoru as a desktop program, and its Debian package (cpack -G DEB).
#
# Layout under the prefix:
#   lib/mekoru/mekoru, lib/mekoru/mekoru-cli, lib/mekoru/Mekoru.hlp
#       The programs and the help file in a directory of their own: the program finds its help
#       file and its settings file beside its own (link-resolved) executable.
#   bin/mekoru, bin/mekoru-cli          relative symbolic links to the programs
#   share/applications/mekoru.desktop   the menu entry
#   share/icons/hicolor/NxN/apps/mekoru.png, share/icons/hicolor/scalable/apps/mekoru.svg
#   share/mime/packages/mekoru.xml      the type of raw card images (application/x-mekoru-card-image)
#   share/man/man1/mekoru-cli.1.gz      generated from the help texts of mekoru-cli
#   share/doc/mekoru/README.md
# Nothing is installed setuid or setgid, and no file gets capabilities: port access is granted
# to users through the lp group (ppdev), see README.md.
#
# Included from the top-level CMakeLists.txt after the programs are defined.

include(GNUInstallDirs)

set(MEKORU_INSTALL_PROGRAMDIR "lib/mekoru" CACHE STRING
    "Directory of the programs and their help file, relative to the prefix")
set(MEKORU_PACKAGE_CONTACT "Mekoru developers <mekoru@localhost>" CACHE STRING
    "Maintainer of the Debian package")
set(MEKORU_ICON_SIZES 16 22 24 32 48 64 128 256)

set(_mekoru_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_mekoru_gen ${PROJECT_BINARY_DIR}/packaging)
set(_mekoru_programs)
foreach(_t mekoru mekoru-cli)
  if(TARGET ${_t})
    list(APPEND _mekoru_programs ${_t})
  endif()
endforeach()

# --- The programs, their help file and the links in bin/ ----------------------------------
install(TARGETS ${_mekoru_programs} RUNTIME DESTINATION ${MEKORU_INSTALL_PROGRAMDIR} COMPONENT mekoru)

if(TARGET mekoru)
  if(TARGET mekoru_helpfile)
    # The help file as the build puts it beside the program.
    set(_mekoru_help_file $<TARGET_FILE_DIR:mekoru>/Mekoru.hlp)
  else()
    set(_mekoru_help_file ${PROJECT_SOURCE_DIR}/resources/Mekoru.hlp)
  endif()
  install(FILES ${_mekoru_help_file} DESTINATION ${MEKORU_INSTALL_PROGRAMDIR} COMPONENT mekoru)
endif()

# Relative links, so the installed tree may be moved or staged (DESTDIR, the package).
if(IS_ABSOLUTE "${MEKORU_INSTALL_PROGRAMDIR}")
  set(_mekoru_link_dir "${MEKORU_INSTALL_PROGRAMDIR}")
elseif(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(_mekoru_link_dir "${CMAKE_INSTALL_PREFIX}/${MEKORU_INSTALL_PROGRAMDIR}")
else()
  file(RELATIVE_PATH _mekoru_link_dir /${CMAKE_INSTALL_BINDIR} /${MEKORU_INSTALL_PROGRAMDIR})
endif()
file(MAKE_DIRECTORY ${_mekoru_gen}/bin)
set(_mekoru_links)
foreach(_t ${_mekoru_programs})
  file(CREATE_LINK ${_mekoru_link_dir}/${_t} ${_mekoru_gen}/bin/${_t} SYMBOLIC)
  list(APPEND _mekoru_links ${_mekoru_gen}/bin/${_t})
endforeach()
install(FILES ${_mekoru_links} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mekoru)

# --- Desktop integration ------------------------------------------------------------------
install(FILES ${_mekoru_pkg}/mekoru.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT mekoru)
install(FILES ${_mekoru_pkg}/mekoru-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME mekoru.xml COMPONENT mekoru)

# The icon, drawn by a little program of our own at every size.
add_executable(mekoru_icongen ${_mekoru_pkg}/icon/MekoruIcon.cpp)
target_link_libraries(mekoru_icongen PRIVATE mekoru_appicon)
set(_mekoru_icons ${_mekoru_gen}/icons/scalable/mekoru.svg)
foreach(_size ${MEKORU_ICON_SIZES})
  list(APPEND _mekoru_icons ${_mekoru_gen}/icons/${_size}x${_size}/mekoru.png)
endforeach()
add_custom_command(
  OUTPUT ${_mekoru_icons}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:mekoru_icongen> ${_mekoru_gen}/icons ${MEKORU_ICON_SIZES}
  DEPENDS mekoru_icongen
  COMMENT "Drawing the Mekoru icon"
  VERBATIM)
add_custom_target(mekoru_icons ALL DEPENDS ${_mekoru_icons})
foreach(_size ${MEKORU_ICON_SIZES})
  install(FILES ${_mekoru_gen}/icons/${_size}x${_size}/mekoru.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps COMPONENT mekoru)
endforeach()
install(FILES ${_mekoru_gen}/icons/scalable/mekoru.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT mekoru)

# --- The manual page of mekoru-cli --------------------------------------------------------
if(TARGET mekoru-cli)
  add_executable(mekoru_help2man ${_mekoru_pkg}/manpage/HelpToMan.cpp)
  set(_mekoru_man ${_mekoru_gen}/man/mekoru-cli.1)
  find_program(MEKORU_GZIP gzip)
  set(_mekoru_man_commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_mekoru_gen}/man
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:mekoru_help2man> $<TARGET_FILE:mekoru-cli> ${_mekoru_man}
              "back up, restore and manage the saves on PlayStation memory cards"
              "Mekoru ${PROJECT_VERSION}")
  if(MEKORU_GZIP)
    # -n: no name or time stamp in the archive, so the page is the same on every build.
    list(APPEND _mekoru_man_commands COMMAND ${MEKORU_GZIP} -9nkf ${_mekoru_man})
    set(_mekoru_man_installed ${_mekoru_man}.gz)
  else()
    set(_mekoru_man_installed ${_mekoru_man})
  endif()
  add_custom_command(
    OUTPUT ${_mekoru_man_installed}
    ${_mekoru_man_commands}
    DEPENDS mekoru_help2man mekoru-cli
    COMMENT "Writing the manual page of mekoru-cli from its help"
    VERBATIM)
  add_custom_target(mekoru_manpage ALL DEPENDS ${_mekoru_man_installed})
  install(FILES ${_mekoru_man_installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mekoru)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mekoru COMPONENT mekoru)

# --- The Debian package -------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mekoru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MEKORU_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PlayStation memory card manager for a parallel-port adapter")
set(CPACK_PACKAGE_DESCRIPTION
    "Mekoru backs up, restores and manages the saves on PlayStation memory cards: a card in a\n\
parallel-port adapter (through ppdev or direct port I/O) and card image files (raw 128 KB\n\
images, and images behind a 256-byte PSV header). The package holds the window program\n\
mekoru and the scriptable mekoru-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The xcb platform plug-in the window needs on a desktop and the Japanese font the save titles
# are shown in; the libraries the programs link (Qt 6 Core, Gui, Widgets, the C++ runtime) with
# their versions come from dpkg-shlibdeps, or from the list here where that tool is missing.
set(_mekoru_runtime "qt6-qpa-plugins, fonts-ipafont-gothic")
find_program(MEKORU_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MEKORU_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_mekoru_runtime}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), ${_mekoru_runtime}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg's triggers of shared-mime-info, desktop-file-utils and hicolor-icon-theme pick up the
# MIME type, the menu entry and the icons; the package needs no scripts of its own.
include(CPack)

# --- The test of the installed layout -----------------------------------------------------
if(MEKORU_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
