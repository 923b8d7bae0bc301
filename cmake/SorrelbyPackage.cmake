# The Debian package: `cpack -G DEB` in the build folder makes
# sorrelby_<version>_amd64.deb from what `cmake --install` puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorrelby)
set(CPACK_PACKAGE_VENDOR Marrowick)
set(CPACK_PACKAGE_CONTACT "Marrowick <support@sorrelby.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and remove duplicate songs in a music library")
# CPack indents each line and writes an empty one as the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Sorrelby cleans duplicate songs out of an iTunes-format music library: it
groups the tracks whose names, artists and albums are alike, ticks every copy
but the one to keep by a rule chosen (bit rate, time, size, date added, rating,
play count, folder or file type) and removes the ticked tracks from the library
and, if asked, moves their files to the trash. Deletions can be undone.

The package holds the window, sorrelby, and the command-line front end,
sorrelby-scan, which searches, marks and deletes for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sorrelby.example.org/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link, as dpkg-shlibdeps finds them. What Qt loads at
# run time and no link names is recommended by hand: GStreamer's plugins for
# playing a track, and Qt's own translations of its standard buttons.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, qt6-translations-l10n")
include(CPack)
