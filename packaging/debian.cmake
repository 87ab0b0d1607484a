# The Debian package: `cpack -G DEB` in the build folder makes kalvet_<version>_amd64.deb from
# the install rules (the executable and the manual beside it, the desktop entry, the icon).
# The libraries the executable links are found by dpkg-shlibdeps (package dpkg-dev); what it
# only loads or calls at run time is declared here.
set(CPACK_PACKAGE_NAME kalvet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kalvet")
set(CPACK_PACKAGE_CONTACT "Kalvet maintainers <kalvet@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Register of the people an institution serves")
set(CPACK_PACKAGE_DESCRIPTION
  "Kalvet keeps the register of the people an institution with three branches serves, in a\n\
MySQL/MariaDB table shown in an editable grid: selection by branch and by name, column\n\
filters, editing and saving, and export to a spreadsheet report made from a template.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kalvet)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kalvet_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or started at run time, so not found by dpkg-shlibdeps: the platform plugins of Qt, its
# Russian translations (standard button texts), the fonts, and xdg-open for the report and
# the manual.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc | gnumeric, libreoffice-writer")

set(CPACK_GENERATOR DEB)
include(CPack)
