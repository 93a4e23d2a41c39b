# Install rules (cmake --install) and the Debian package built from them
# (cpack, see scripts/package). Linux only; the Windows build has its installer.
#
#   bin/traylink, bin/cfgpush             the programs
#   lib/vorlo/vorlo-launch (+ helpers)     starts them in the user's settings folder
#   share/applications/*.desktop           menu entries "Vorlo Link", "Vorlo Settings Upload",
#                                          "Vorlo Diagnostics"
#   /etc/xdg/autostart/vorlo-link.desktop  starts traylink at login
#   lib/udev/rules.d/70-vorlo-display.rules  serial access for the logged-in user
#   share/icons/hicolor/*/apps/vorlo.*      the entries' icon
#   share/man/man1/*.1.gz                   man pages
#   share/doc/vorlo                        README, copyright (the license), changelog.gz
#   share/metainfo/*.metainfo.xml          the software-centre entry
include(GNUInstallDirs)

set(VORLO_HELPER_DIR lib/vorlo)
set(VORLO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(VORLO_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS traylink cfgpush RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vorlo-launch RUNTIME DESTINATION ${VORLO_HELPER_DIR})
# Helper programs that traylink starts live beside the launcher. Looked up
# once the whole project is read, wherever their folders are added.
set(VORLO_HELPER_PROGRAMS traylink-fetch)
function(vorlo_install_helpers)
  foreach(helper ${VORLO_HELPER_PROGRAMS})
    if(TARGET ${helper})
      install(TARGETS ${helper} RUNTIME DESTINATION ${VORLO_HELPER_DIR})
      add_dependencies(vorlo_installed ${helper})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorlo_install_helpers)

# The entries name the launcher by its installed path, which is known only at
# install time (cpack installs with the package's prefix).
install(CODE "
  set(VORLO_LAUNCH \"\${CMAKE_INSTALL_PREFIX}/${VORLO_HELPER_DIR}/vorlo-launch\")
  foreach(entry vorlo-link vorlo-settings-upload vorlo-diagnostics vorlo-link-autostart)
    configure_file(${VORLO_PACKAGING}/\${entry}.desktop.in
                   ${VORLO_PACKAGING_OUT}/\${entry}.desktop @ONLY)
  endforeach()
")
install(FILES ${VORLO_PACKAGING_OUT}/vorlo-link.desktop
              ${VORLO_PACKAGING_OUT}/vorlo-settings-upload.desktop
              ${VORLO_PACKAGING_OUT}/vorlo-diagnostics.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORLO_PACKAGING_OUT}/vorlo-link-autostart.desktop
        DESTINATION /etc/xdg/autostart RENAME vorlo-link.desktop)

install(FILES ${VORLO_PACKAGING}/70-vorlo-display.rules DESTINATION lib/udev/rules.d)

install(FILES ${VORLO_PACKAGING}/icons/vorlo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 128 256)
  install(FILES ${VORLO_PACKAGING}/icons/vorlo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vorlo.png)
endforeach()

# Man pages, compressed as Debian keeps them.
set(VORLO_MAN_PAGES)
foreach(page traylink cfgpush)
  set(VORLO_VERSION ${PROJECT_VERSION})
  configure_file(${VORLO_PACKAGING}/man/${page}.1 ${VORLO_PACKAGING_OUT}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${VORLO_PACKAGING_OUT}/${page}.1.gz
    COMMAND gzip -9nkf ${VORLO_PACKAGING_OUT}/${page}.1
    DEPENDS ${VORLO_PACKAGING_OUT}/${page}.1 VERBATIM)
  list(APPEND VORLO_MAN_PAGES ${VORLO_PACKAGING_OUT}/${page}.1.gz)
endforeach()
install(FILES ${VORLO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The project's public address (homepage, screenshots) and its software-centre id.
set(VORLO_WEB_URL "https://vorlo.invalid/pc-side" CACHE STRING "The project's web address")
set(VORLO_APPSTREAM_ID invalid.vorlo.pcside)
set(VORLO_MAINTAINER "Vorlo PC side <pc-side@vorlo.invalid>")

# share/doc/vorlo/copyright: the license in Debian's machine-readable format,
# its text taken from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*)$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the MIT License's text")
endif()
set(VORLO_COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " VORLO_LICENSE_TEXT " ${license}")
configure_file(${VORLO_PACKAGING}/debian/copyright.in ${VORLO_PACKAGING_OUT}/copyright @ONLY)
install(FILES ${VORLO_PACKAGING_OUT}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# share/doc/vorlo/changelog.gz (a native package's Debian changelog) and the
# AppStream metadata's releases, both made from CHANGELOG.md; its newest entry
# must be this version.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VORLO_CHANGELOG_TOOL ${VORLO_PACKAGING}/changelog.py)
add_custom_command(OUTPUT ${VORLO_PACKAGING_OUT}/changelog.gz
  COMMAND Python3::Interpreter ${VORLO_CHANGELOG_TOOL} debian ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          --version ${PROJECT_VERSION} --package vorlo --maintainer ${VORLO_MAINTAINER}
          ${VORLO_PACKAGING_OUT}/changelog
  COMMAND gzip -9nf ${VORLO_PACKAGING_OUT}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${VORLO_CHANGELOG_TOOL}
  COMMENT "Debian changelog from CHANGELOG.md" VERBATIM)
install(FILES ${VORLO_PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# share/metainfo: what software centres show, and the USB adapters for which
# they offer the package.
set(VORLO_RELEASES "@VORLO_RELEASES@")  # filled in from CHANGELOG.md below
configure_file(${VORLO_PACKAGING}/vorlo.metainfo.xml.in ${VORLO_PACKAGING_OUT}/vorlo.metainfo.xml.in @ONLY)
set(VORLO_METAINFO ${VORLO_PACKAGING_OUT}/${VORLO_APPSTREAM_ID}.metainfo.xml)
add_custom_command(OUTPUT ${VORLO_METAINFO}
  COMMAND Python3::Interpreter ${VORLO_CHANGELOG_TOOL} appstream ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          --version ${PROJECT_VERSION} ${VORLO_PACKAGING_OUT}/vorlo.metainfo.xml.in ${VORLO_METAINFO}
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${VORLO_CHANGELOG_TOOL}
          ${VORLO_PACKAGING_OUT}/vorlo.metainfo.xml.in
  COMMENT "AppStream metadata" VERBATIM)
install(FILES ${VORLO_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Everything the install rules take from the build; scripts/package builds
# only this (the tests and benchmarks are not part of the package).
add_custom_target(vorlo_installed ALL DEPENDS ${VORLO_MAN_PAGES}
  ${VORLO_PACKAGING_OUT}/changelog.gz ${VORLO_METAINFO})
add_dependencies(vorlo_installed traylink cfgpush vorlo-launch)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vorlo")
set(CPACK_PACKAGE_CONTACT ${VORLO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC side of the Vorlo USB status display")
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "traylink, a tray agent that measures the PC and sends the readings to
the Vorlo USB status display, and cfgpush, which uploads Wi-Fi, clock and
slideshow settings to it. Both start from the desktop menu in the user's
settings folder; traylink also starts at login, and a udev rule gives the
logged-in user access to the display's port.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VORLO_WEB_URL})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The entries' Exec line needs the real prefix at install time, and the
# autostart entry's absolute path needs a staging root.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Runtime dependencies are computed from the programs' libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${VORLO_PACKAGING}/debian/postinst ${VORLO_PACKAGING}/debian/postrm
  ${VORLO_PACKAGING}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
