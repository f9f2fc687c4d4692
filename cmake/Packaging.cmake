# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts in place and how `cpack -G DEB` makes a Debian
# package of it. The version is the project's own (project(VERSION ...)); the
# package's dependencies are read off the libraries the programs link.

include(GNUInstallDirs)

set(LUMIRACK_MAINTAINER "The Lumirack developers <lumirack@example.org>"
  CACHE STRING "The package's maintainer, as \"Name <address>\"")
set(LUMIRACK_APPSTREAM_ID org.lumirack.Lumirack)

install(TARGETS lumirack lumirack-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES data/lumirack.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${LUMIRACK_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES data/lumirack.png DESTINATION ${icons}/32x32/apps)
foreach(size 64 128 256)
  install(FILES data/lumirack-${size}.png DESTINATION ${icons}/${size}x${size}/apps
    RENAME lumirack.png)
endforeach()

# Manual pages and the changelog carry the version and are installed compressed,
# without a time stamp in the gzip header so that two builds give the same bytes.
find_program(LUMIRACK_GZIP gzip REQUIRED)
set(doc_out ${CMAKE_BINARY_DIR}/packaging)
set(compressed)
foreach(page lumirack.1 lumirack-scan.1)
  configure_file(docs/man/${page}.in ${doc_out}/${page} @ONLY)
  list(APPEND compressed ${doc_out}/${page})
endforeach()
configure_file(packaging/changelog.in ${doc_out}/changelog @ONLY)
list(APPEND compressed ${doc_out}/changelog)
set(gzipped)
foreach(file ${compressed})
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${LUMIRACK_GZIP} -9 -n -k -f ${file}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND gzipped ${file}.gz)
endforeach()
add_custom_target(lumirack_docs ALL DEPENDS ${gzipped})
install(FILES ${doc_out}/lumirack.1.gz ${doc_out}/lumirack-scan.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${doc_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumirack)

set(CPACK_PACKAGE_NAME lumirack)
set(CPACK_PACKAGE_VENDOR "The Lumirack developers")
set(CPACK_PACKAGE_CONTACT "${LUMIRACK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slit-scan photographs from a video")
set(CPACK_PACKAGE_DESCRIPTION
  "Lumirack plays a video in a small panel and, at the press of a button, walks\n\
through it frame by frame, copying a thin vertical strip from the middle of the\n\
panel after every step. Laid side by side, the strips make one picture whose\n\
horizontal axis is time; it can be saved as a BMP file.\n\
\n\
The command lumirack-scan makes the same picture without a window, for scripts\n\
and batches, as BMP or PNG.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Whatever the builder's umask, the package's folders and files get Debian's modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMIRACK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its display plugins at run time, so shlibdeps cannot see them; without
# them (an install without recommends) the window cannot open. The libraries read
# off the programs are added after this one.
# lumirack-scan's time scale draws its labels with a sans-serif font it finds at run
# time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
