# The Debian package: `cpack` in the build folder (or `cmake --build build
# --target package`) writes mirvalet_<version>_<arch>.deb.
#
# It holds the program, its menu entry, the icon and the copyright file;
# nothing else. The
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
# The copyright file, in Debian's machine-readable form: the typefaces and
# the spreadsheet reader compiled into the program, each with the licence
# it came with from npm (the versions package-lock.json pins). The maker has
# stated no licence for the program's own code, and the file says just that.
#
# `text` as the continuation lines of a field: each line indented by one
# space, an empty line as " .".
function(mv_field_lines out text)
  string(REPLACE "\r" "" t "${text}")
  string(REGEX REPLACE "[ \t]+\n" "\n" t "${t}")
  string(REGEX REPLACE "^\n+" "" t "${t}")
  string(REGEX REPLACE "[ \t\n]+$" "" t "${t}")
  string(REPLACE "\n" "\n " t " ${t}")
  string(REPLACE "\n \n" "\n .\n" t "${t}")
  string(REPLACE "\n \n" "\n .\n" t "${t}")  # again for a blank line that followed one
  set(${out} "${t}" PARENT_SCOPE)
endfunction()

set(MV_COPYRIGHT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Mirvalet
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}
Source: ${MIRVALET_SITE}
Comment: The typefaces and the spreadsheet reader below are compiled into
 /usr/bin/mirvalet, each under its own licence.

Files: *
Copyright: the maker of Mirvalet
License: not-stated
 The maker has stated no licence for the program's own code.
")
set(MV_OFL "")
foreach(family IN ITEMS frank-ruhl-libre heebo assistant noto-naskh-arabic noto-sans-arabic cairo)
  file(READ "${CMAKE_SOURCE_DIR}/node_modules/@fontsource/${family}/LICENSE" licence)
  # The first paragraph holds the copyright statement, the OFL follows.
  string(FIND "${licence}" "\n\n" cut)
  string(SUBSTRING "${licence}" 0 ${cut} holders)
  string(REGEX REPLACE "^Copyright " "" holders "${holders}")
  mv_field_lines(holders "${holders}")
  string(APPEND MV_COPYRIGHT "\nFiles: node_modules/@fontsource/${family}/*\nCopyright:${holders}\nLicense: OFL-1.1\n")
  string(FIND "${licence}" "SIL OPEN FONT LICENSE" start)
  if(start LESS 0)
    message(FATAL_ERROR "node_modules/@fontsource/${family}/LICENSE holds no SIL Open Font License")
  endif()
  string(SUBSTRING "${licence}" ${start} -1 MV_OFL)
endforeach()
file(READ "${CMAKE_SOURCE_DIR}/node_modules/@e965/xlsx/LICENSE" MV_APACHE)
string(REGEX MATCH "Copyright \\(C\\) [^\n]*SheetJS LLC" sheetjs "${MV_APACHE}")
string(REGEX REPLACE "^Copyright \\(C\\) +| +" " " sheetjs "${sheetjs}")
mv_field_lines(ofl "${MV_OFL}")
mv_field_lines(apache "${MV_APACHE}")
string(APPEND MV_COPYRIGHT "
Files: node_modules/@e965/xlsx/*
Copyright:${sheetjs}
License: Apache-2.0

License: OFL-1.1
${ofl}

License: Apache-2.0
${apache}
")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/copyright" CONTENT "${MV_COPYRIGHT}" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/generated/copyright" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirvalet)

include(CPack)
