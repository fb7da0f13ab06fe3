# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cmake --build --preset package --target package (scripts/package.sh) makes
# marquell_<version>_amd64.deb with everything `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marquell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MARQUELL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and write Quorvane dongles, program ZRC3 controls")
# Lines of the extended description stay under 80 columns, as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Marquell reads Quorvane dongles (serial-flash carriers) into dongle files"
    "and writes dongle files into dongles, through the Ostrabox USB adapter or"
    "on an RS232 port that a dongle is wired to. It shows the header of a"
    "dongle or a dongle file and programs ZRC3 machine controls through their"
    "bootstrap loader."
    ""
    "The package holds the desktop program marquell (English, Deutsch and"
    "Chinese), the console program marquell-cli for scripts and production"
    "lines, and marquell-devsim, which simulates an Ostrabox or a ZRC3 control"
    "on a pseudo-terminal for trying the programs without hardware and for"
    "support.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them; what they load at run time is
# named here: the narrow sans the window's captions are fitted to and the fonts for the Chinese
# texts, Qt's translations for the standard buttons, Qt's Wayland plugin for a Wayland session.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt SQL loads its SQLite and PostgreSQL drivers as plugins, for --records sqlite: and
# postgresql://; dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-dejavu-extra, fonts-noto-cjk, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")
include(CPack)
