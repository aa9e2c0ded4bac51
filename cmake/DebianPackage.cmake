# The Debian package rxk_VERSION_ARCH.deb, made by CPack from what
# `cmake --install` installs:  cpack -G DEB  in the build folder (as
# scripts/package.sh does, in a release build).
set(RXK_PACKAGE_MAINTAINER "The rxk developers <rxk@example.org>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_PACKAGE_NAME rxk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The rxk developers")
set(CPACK_PACKAGE_CONTACT ${RXK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the compressed graphics blocks of a ROM image")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # rxk_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RXK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The control file's Description: CPack puts the summary above this text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rxk reads the fixed table of 24-bit graphics pointers of a cartridge ROM
image, decodes every block the table names (an LZ77-style format with 12-bit
distances and a per-block base length) and writes one raw file per block into
a folder GFX beside the image.
.
The package holds the window rxk (Load ROM, Unpack), RXK Studio
(rxk-studio), a window that shows every entry and any offset of the image as
tiles in any format and palette and exports them as PNG sheets, and the
command-line tool rxk-cli, which also lists the table, decodes single blocks
and packs files back into blocks.")
# Depends: what the programs link to, found by dpkg-shlibdeps, and Qt's
# platform plugins, which Qt loads at run time where no linker sees them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_GENERATOR DEB)
include(CPack)
