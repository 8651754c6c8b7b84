# Installing Mekoru as a desktop program, and its Debian package (cpack -G DEB).
#
# Layout under the prefix:
#   lib/mekoru/mekoru, lib/mekoru/mekoru-cli, lib/mekoru/Mekoru.hlp
#       The programs and the help file in a directory of their own: the program finds its help
#       file and its settings file beside its own (link-resolved) executable.
#   bin/mekoru, bin/mekoru-cli          relative symbolic links to the programs
#   share/applications/mekoru.desktop   the menu entry
#   share/icons/hicolor/NxN/apps/mekoru.png, share/icons/hicolor/scalable/apps/mekoru.svg
#   share/mime/packages/mekoru.xml      a type for each layout read (application/x-mekoru-*)
#   share/bash-completion/completions/mekoru-cli   the shell completion of mekoru-cli
#   share/man/man1/mekoru-cli.1.gz      written by help2man from the help texts of mekoru-cli
#   share/man/man1/mekoru.1.gz          the window's page (packaging/manpage/mekoru.1)
#   share/metainfo/io.github.mekoru.metainfo.xml   AppStream metadata for software centres
#   share/doc/mekoru/README.md, copyright (machine-readable; GPL-3.0-or-later), changelog.Debian.gz
# Nothing is installed setuid or setgid, and no file gets capabilities: port access is granted
# to users through the lp group (ppdev), see README.md.
#
# Included from the top-level CMakeLists.txt after the programs are defined.

include(GNUInstallDirs)

set(MEKORU_INSTALL_PROGRAMDIR "lib/mekoru" CACHE STRING
    "Directory of the programs and their help file, relative to the prefix")
set(MEKORU_PACKAGE_CONTACT "Mekoru developers <mekoru@example.org>" CACHE STRING
    "Maintainer of the Debian package: name and mail address")
# Build directories made before keep the old default, on a host lintian rejects.
if(MEKORU_PACKAGE_CONTACT STREQUAL "Mekoru developers <mekoru@localhost>")
  set_property(CACHE MEKORU_PACKAGE_CONTACT PROPERTY VALUE "Mekoru developers <mekoru@example.org>")
endif()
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
# The udev rule that gives the user at the seat the PS3 memory card adaptor.
install(FILES ${_mekoru_pkg}/70-mekoru-card-readers.rules DESTINATION lib/udev/rules.d COMPONENT mekoru)
install(FILES ${_mekoru_pkg}/mekoru-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME mekoru.xml COMPONENT mekoru)
# The shell completion of mekoru-cli, loaded by bash-completion when mekoru-cli is first completed.
install(FILES ${_mekoru_pkg}/mekoru-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME mekoru-cli
        COMPONENT mekoru)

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

# --- The manual pages --------------------------------------------------------------------
# mekoru-cli's page is written by help2man from the program's help texts; the window's page is
# written by hand (packaging/manpage/mekoru.1). Both are compressed without name or time stamp,
# so they are the same on every build.
set(MEKORU_MANPAGE_DATE "2026-12-22" CACHE STRING "The date of the manual pages, YYYY-MM-DD")
find_program(MEKORU_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${_mekoru_gen}/man)
set(_mekoru_man_pages)
if(TARGET mekoru-cli)
  find_program(MEKORU_HELP2MAN help2man)
  if(NOT MEKORU_HELP2MAN)
    message(FATAL_ERROR "help2man is needed for the manual page of mekoru-cli: apt-get install help2man "
                        "(bash scripts/deps installs it)")
  endif()
  add_custom_command(
    OUTPUT ${_mekoru_gen}/man/mekoru-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            bash ${_mekoru_pkg}/manpage/cli-manpage.sh $<TARGET_FILE:mekoru-cli> ${_mekoru_gen}/man/mekoru-cli.1
            "back up, restore and manage the saves on PlayStation memory cards"
            "Mekoru ${PROJECT_VERSION}" ${MEKORU_MANPAGE_DATE}
    COMMAND ${MEKORU_GZIP} -9nf ${_mekoru_gen}/man/mekoru-cli.1
    DEPENDS mekoru-cli ${_mekoru_pkg}/manpage/cli-manpage.sh ${_mekoru_pkg}/manpage/mekoru-cli.h2m
    COMMENT "Writing the manual page of mekoru-cli from its help"
    VERBATIM)
  list(APPEND _mekoru_man_pages ${_mekoru_gen}/man/mekoru-cli.1.gz)
endif()
if(TARGET mekoru)
  add_custom_command(
    OUTPUT ${_mekoru_gen}/man/mekoru.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${_mekoru_pkg}/manpage/mekoru.1 ${_mekoru_gen}/man/mekoru.1
    COMMAND ${MEKORU_GZIP} -9nf ${_mekoru_gen}/man/mekoru.1
    DEPENDS ${_mekoru_pkg}/manpage/mekoru.1
    COMMENT "Compressing the manual page of mekoru"
    VERBATIM)
  list(APPEND _mekoru_man_pages ${_mekoru_gen}/man/mekoru.1.gz)
endif()
add_custom_target(mekoru_manpages ALL DEPENDS ${_mekoru_man_pages})
install(FILES ${_mekoru_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mekoru)

# --- AppStream metadata, licence and changelog ----------------------------------------------
set(MEKORU_APPSTREAM_ID io.github.mekoru)
install(FILES ${_mekoru_pkg}/mekoru.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME ${MEKORU_APPSTREAM_ID}.metainfo.xml COMPONENT mekoru)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CONTACT "${MEKORU_PACKAGE_CONTACT}")
set(VERSION "${PROJECT_VERSION}")
set(RELEASE "${CPACK_DEBIAN_PACKAGE_RELEASE}")
# The machine-readable copyright file (the licence text is LICENSE in the source tree, and
# /usr/share/common-licenses/GPL-3 on Debian), and the package's changelog.
configure_file(${_mekoru_pkg}/copyright ${_mekoru_gen}/doc/copyright @ONLY)
configure_file(${_mekoru_pkg}/changelog.Debian ${_mekoru_gen}/doc/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${_mekoru_gen}/doc/changelog.Debian.gz
  COMMAND ${MEKORU_GZIP} -9nkf ${_mekoru_gen}/doc/changelog.Debian
  DEPENDS ${_mekoru_gen}/doc/changelog.Debian
  VERBATIM)
add_custom_target(mekoru_changelog ALL DEPENDS ${_mekoru_gen}/doc/changelog.Debian.gz)
install(FILES ${_mekoru_gen}/doc/copyright ${_mekoru_gen}/doc/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mekoru COMPONENT mekoru)
install(FILES ${_mekoru_pkg}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME mekoru COMPONENT mekoru)

install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mekoru COMPONENT mekoru)

# --- Refreshing the desktop's caches -------------------------------------------------------
# An install into the system (not staged through DESTDIR or into cpack's package tree) refreshes
# the MIME database, the menu's MIME associations and the icon cache under the prefix, so card
# images open with Mekoru at once; the Debian package leaves that to dpkg's triggers.
install(CODE "set(_mekoru_datadir \"${CMAKE_INSTALL_DATADIR}\")
set(_mekoru_staging \"${PROJECT_BINARY_DIR}/_CPack_Packages/\")" COMPONENT mekoru)
install(CODE [[
  string(FIND "${CMAKE_INSTALL_PREFIX}/" "${_mekoru_staging}" _mekoru_staged)
  if("$ENV{DESTDIR}" STREQUAL "" AND _mekoru_staged EQUAL -1)
    set(_share "${CMAKE_INSTALL_PREFIX}/${_mekoru_datadir}")
    foreach(_step "update-mime-database|${_share}/mime|shared-mime-info"
                  "update-desktop-database|${_share}/applications|desktop-file-utils"
                  "gtk-update-icon-cache|-q,-t,-f,${_share}/icons/hicolor|gtk-update-icon-cache")
      string(REPLACE "|" ";" _step "${_step}")
      list(GET _step 0 _tool)
      list(GET _step 1 _args)
      list(GET _step 2 _package)
      string(REPLACE "," ";" _args "${_args}")
      find_program(_found_${_tool} ${_tool})
      if(_found_${_tool})
        message(STATUS "Refreshing: ${_tool} ${_args}")
        execute_process(COMMAND ${_found_${_tool}} ${_args} RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
          message(WARNING "${_tool} failed (${_rc}); run it by hand: ${_tool} ${_args}")
        endif()
      else()
        string(REPLACE ";" " " _shown "${_args}")
        message(STATUS "${_tool} is not installed (package ${_package}); after installing it, run: ${_tool} ${_shown}")
      endif()
    endforeach()
  endif()
]] COMPONENT mekoru)

# --- The Debian package -------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mekoru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MEKORU_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PlayStation memory card manager for parallel-port, serial and USB readers")
set(CPACK_PACKAGE_DESCRIPTION
    "Mekoru backs up, restores and manages the saves on PlayStation memory cards:\n\
a card in a parallel-port adapter (through ppdev or direct port I/O), in a\n\
MemCARDuino, PS1CardLink, DexDrive or PS3 memory card adaptor, and the card\n\
image files and single saves of other tools (raw, PSV header, DexDrive .gme,\n\
VGS .mem, PSP/Vita .vmp, the Vita's PocketStation card, .mcs, Action Replay,\n\
PS3 .psv and raw saves), which the desktop knows by their content. The\n\
package holds the window program mekoru and the scriptable mekoru-cli, which\n\
also converts layouts, checks and repairs cards, lists the card readers\n\
plugged in, and completes its commands in bash.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The xcb platform plug-in the window needs on a desktop and the Japanese font the save titles
# are shown in; the libraries the programs link (Qt 6 Core, Gui, Widgets, libpng, giflib, libwebp
# and its mux library, the C++ runtime) with their versions come from dpkg-shlibdeps, or from the
# list here where that tool is missing.
set(_mekoru_runtime "qt6-qpa-plugins, fonts-ipafont-gothic")
find_program(MEKORU_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MEKORU_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_mekoru_runtime}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), libusb-1.0-0 (>= 2:1.0.26), libnettle8 (>= 3.8), libpng16-16 (>= 1.6), libgif7 (>= 5.2), libwebp7 (>= 1.2), libwebpmux3 (>= 1.2), ${_mekoru_runtime}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg's triggers of shared-mime-info, desktop-file-utils and hicolor-icon-theme pick up the
# MIME type, the menu entry and the icons; the package needs no scripts of its own.
# cpack checks, before it starts, for the programs its dependency scan needs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackChecks.cmake)
include(CPack)

# --- The test of the installed layout -----------------------------------------------------
if(MEKORU_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
