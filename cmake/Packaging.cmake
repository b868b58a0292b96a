# The Debian package: cpack -G DEB in the build folder (see README.md).
set(CPACK_PACKAGE_NAME zephrel)
set(CPACK_PACKAGE_VENDOR "The Zephrel developers")
set(CPACK_PACKAGE_CONTACT "Zephrel developers <support@zephrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inventory ledger with its records in a real file")
set(CPACK_PACKAGE_DESCRIPTION
  "Zephrel shows an inventory ledger in a desktop window of its own and keeps\n\
its records in a real file, with one backup per day (the newest 14 are kept)\n\
that can be restored from the program. Items can be exported as CSV files,\n\
spreadsheets and backup copies.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link (libwebkit2gtk-4.1-0, libgtk-3-0, ...), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Japanese text in the ledger needs a font that has it; links and folders open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-vlgothic, xdg-utils")

# The package's copyright (machine-readable, as Debian reads it) and its changelog, where Debian
# keeps them for every package.
set(ZEPHREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${ZEPHREL_DOC_DIR})
# The changelog's date in the form Debian wants (RFC 5322), from the release date.
string(REPLACE "-" ";" release_day "${ZEPHREL_RELEASE_DATE}")
list(GET release_day 0 year)
list(GET release_day 1 month)
list(GET release_day 2 day)
execute_process(COMMAND date -u -R -d "${year}-${month}-${day} 12:00:00" OUTPUT_VARIABLE ZEPHREL_CHANGELOG_DATE
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(zephrel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${ZEPHREL_DOC_DIR})

include(CPack)
