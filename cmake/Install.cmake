# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it (`cpack -G DEB` in the build folder installs into /usr).

include(GNUInstallDirs)
set(QD_APP_ID org.quirelle.Davoz)
set(QD_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quirelle-davoz)

install(TARGETS quirelle-davoz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The loader looks for lib/quirelle-davoz/libpdfium.so beside the program's bin/,
# so the folder is lib/ even where the system's libraries go into a multiarch
# one, and the name is that one whatever the carrier package calls its copy.
if(QD_PDFIUM_DEV_PATH)
  install(FILES ${QD_PDFIUM_DEV_PATH} DESTINATION lib/quirelle-davoz RENAME libpdfium.so OPTIONAL)
endif()

install(FILES data/${QD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${QD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The window's own copy of its icon, for a prefix the icon theme does not search.
# It also makes share/quirelle-davoz, by which an installed copy knows itself.
install(FILES data/icons/hicolor/256x256/apps/${QD_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/quirelle-davoz)
install(FILES data/completion/quirelle-davoz.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quirelle-davoz)
install(FILES README.md THIRD_PARTY_NOTICES LICENSE DESTINATION ${QD_DOC_DIR})

# Manual pages are installed compressed, as Debian's man expects them.
find_program(QD_GZIP gzip REQUIRED)
set(qd_man ${CMAKE_BINARY_DIR}/man/quirelle-davoz.1)
add_custom_command(OUTPUT ${qd_man}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/man/quirelle-davoz.1 ${qd_man}
  COMMAND ${QD_GZIP} -9nf ${qd_man}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/man/quirelle-davoz.1 VERBATIM)
add_custom_target(quirelle-davoz-man DEPENDS ${qd_man}.gz)
# Installing after building only the program must still find the page.
add_dependencies(quirelle-davoz quirelle-davoz-man)
install(FILES ${qd_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quirelle-davoz)
set(CPACK_PACKAGE_VENDOR "The Quirelle Davoz developers")
set(CPACK_PACKAGE_CONTACT "The Quirelle Davoz developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turn PDF files into editable Word documents")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# The summary above is the package's synopsis; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Every PDF page becomes one Word page of the same size: the page's
artwork as a picture behind the text, and its text laid over it as editable
text boxes in the fonts the PDF names. A desktop window converts batches of
dropped files; a command line serves scripts. Conversion happens entirely on
this computer.")
# What the program reads at run time: CMaps and CID tables, glyph names, the
# standard fonts' metrics and the faces they are measured and drawn in.
# The English recognition data serves scanned pages when no other language is installed.
set(qd_data_depends "poppler-data, aglfn, fonts-urw-base35, fonts-liberation2, fonts-dejavu-core, tesseract-ocr-eng")
find_program(QD_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QD_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${qd_data_depends}")
else()
  # Debian 12's names of the libraries the program links.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6gui6, libqt6core6, libzip4, libqpdf29, libicu72, libfreetype6, libfontconfig1, libharfbuzz-subset0, libharfbuzz0b, libpng16-16, libspng0, libdeflate0, libjpeg62-turbo, libpugixml1v5, libssl3, zlib1g, libtesseract5, liblept5, ${qd_data_depends}")
endif()
# Faces the font resolution prefers when present (Calibri's and Cambria's metric
# twins, Arabic and Hebrew text faces), Qt's native Wayland support, and the
# recognition data of the right-to-left scripts scanned pages may show.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-noto-core, fonts-hosny-amiri, qt6-wayland, tesseract-ocr-ara, tesseract-ocr-fas, tesseract-ocr-heb")
include(CPack)
