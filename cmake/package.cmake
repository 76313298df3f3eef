# The Debian package: `cpack` in the build folder (or `cmake --build build
# --target package`) writes mirvalet_<version>_<arch>.deb.
#
# It holds the program, its menu entry and the icon; nothing else. The
# program keeps a teacher's work under the XDG config, data and Documents
# folders of that teacher's home, never under the install prefix, so the
# package has no maintainer scripts: removing it leaves that work alone, and
# the menu and the icon cache are refreshed by the triggers of
# desktop-file-utils and the icon theme.
include(GNUInstallDirs)

install(TARGETS mirvalet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/mirvalet.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon at each size pictures/draw.sh draws, and the drawing itself.
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/pictures/hicolor/${size}x${size}/mirvalet.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/pictures/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME mirvalet.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirvalet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Mirvalet <mirvalet@${MIRVALET_SITE_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Certificates and evaluation reports for teachers, in Hebrew")
# The long description; CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Mirvalet makes excellence, appreciation, graduation and participation
certificates and evaluation reports for a whole class: the wording, the
school's name, logo, colours, frame, seal and signers, the class list typed
or imported, a live preview of each student's page, printing and PDF files.
It works offline, in a Chromium window of its own; nothing leaves the
computer.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MIRVALET_SITE}")
# The libraries the program links, from dpkg-shlibdeps, and what it starts:
# Chromium for its window and its PDF files, xdg-open for folders and links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, xdg-utils")
# Hebrew faces for the pages, the window's Hebrew strings, and the dialogs
# the program uses for a message when it cannot start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium-l10n, culmus, fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
