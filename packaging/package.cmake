# The Debian package of both programs, made by `cpack -G DEB` in a build tree.
set(TARVIK_PACKAGE_NAME velmora-tarvik-linux)
set(TARVIK_MAINTAINER "Velmora <tarvik@velmora.example>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TARVIK_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.velmora.example/tarvik-linux/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only recovery of files from ext2, ext3 and ext4 volumes")
# Lines are broken by hand: Debian shows the description as it is, in 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "\
Velmora Tarvik Linux finds the Linux ext2, ext3 and ext4 volumes on a disk or a
disk image, from the MBR partition table or by searching for superblocks when
the table is lost, rebuilds their folder trees from the raw on-disk structures
and copies files out. It never writes to the disk it examines.

ext4 volumes are read with their extent trees, 64-bit block numbers, flex_bg,
meta_bg and inline data. A volume that uses a feature it cannot read (such as
compression or dirdata) is refused with a message naming the feature.

The package holds the desktop wizard tarvik-linux (Qt 6) and the command-line
tool tarvik. Reading a disk needs root or the disk group; an image made with dd
or ddrescue can be opened by anyone.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package are 0755 whatever the umask of the machine that builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVIK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
# dpkg-shlibdeps finds the Qt 6, ISA-L, C++ and C runtime packages from the programs' libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The wizard tells file types apart through the shared MIME database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS shared-mime-info)
# Images of failing disks are best made with ddrescue.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gddrescue)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
