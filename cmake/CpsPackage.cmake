# The Debian package (`make deb`, or `cpack -G DEB` in the build folder): everything the install
# rules install, below /usr. Its dependencies are read off the libraries the programs actually
# link (dpkg-shlibdeps); the Japanese fonts and the desktop helpers are recommendations.
set(CPACK_PACKAGE_NAME cps)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless compression toolkit with a Japanese demonstration window")
set(CPACK_PACKAGE_DESCRIPTION
    "Huffman, LZ77 and block coders with fixed, bit-exact formats, the .cps archiver, the cps\n"
    "command-line tool, its C++ library (headers, CMake package, pkg-config) and cpsdemo, a Qt 6\n"
    "window that runs round trips with every coder.")
set(CPACK_PACKAGE_CONTACT "cps developers <cps@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-translations-l10n")
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
