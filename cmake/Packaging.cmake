# Debian packages through CPack (scripts/package.sh builds them):
#   libruvo1           the shared library and its SONAME link
#   libruvo-dev        the header, the development link, pkg-config and CMake
#                      files, and the ABI baseline
#   ruvo               the command, its manual page, the bash completion, and
#                      the audio/x-ruvo type for desktops and file(1)
#   gstreamer1.0-ruvo  the GStreamer plugin
# Each install() rule names its component; the package build configures with
# the prefix /usr, so GNUInstallDirs gives the multiarch lib folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ruvo developers <ruvo@example.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libruvo in the build folder; what depends on it names
# its package itself (the shlibs file is made only as the package is).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(ruvo_runtime_depends "libruvo${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev cli)
if(TARGET gstruvo)
  list(APPEND CPACK_COMPONENTS_ALL gst)
endif()
set(ruvo_deb_version "${PROJECT_VERSION}-1")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libruvo${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file tells dpkg-shlibdeps of other packages which package gives
# libruvo.so.1; the trigger runs ldconfig after the library is unpacked.
file(WRITE ${CMAKE_BINARY_DIR}/deb/control/shlibs
     "libruvo ${PROJECT_VERSION_MAJOR} libruvo${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_BINARY_DIR}/deb/control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/deb/control/shlibs ${CMAKE_BINARY_DIR}/deb/control/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "lossless audio codec - shared library\nThe Ruvo library encodes PCM WAV audio into compressed streams by linear\nprediction and decodes them back to the exact samples, with tags, integrity\nchecks and seeking.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libruvo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libruvo${PROJECT_VERSION_MAJOR} (= ${ruvo_deb_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "lossless audio codec - development files\nThe header, pkg-config and CMake package files and the ABI baseline of the\nRuvo library.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ruvo)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${ruvo_runtime_depends}")
set(CPACK_DEBIAN_CLI_DESCRIPTION
  "lossless audio codec - command-line tool\nThe ruvo command encodes, decodes, tests, describes and tags Ruvo streams,\nand records the audio input. The package teaches desktops and file(1) the\naudio/x-ruvo type.")

set(CPACK_DEBIAN_GST_PACKAGE_NAME gstreamer1.0-ruvo)
set(CPACK_DEBIAN_GST_PACKAGE_DEPENDS "${ruvo_runtime_depends}")
set(CPACK_DEBIAN_GST_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_GST_DESCRIPTION
  "lossless audio codec - GStreamer plugin\nLets GStreamer players (Totem, Rhythmbox, gst-launch) read and write Ruvo\nstreams: a type finder, a parser, a decoder and an encoder.")

include(CPack)
