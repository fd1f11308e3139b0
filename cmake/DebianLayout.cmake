# What Debian's layout asks of installed files: manual pages and changelogs
# compressed with gzip -9n (no name or time inside, so the bytes repeat), and
# a copyright file and a changelog in /usr/share/doc/PACKAGE of each package.
find_program(RUVO_GZIP gzip REQUIRED)

# Installs FILE, compressed, into DESTINATION.
function(ruvo_install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  set(packed ${CMAKE_BINARY_DIR}/deb/${name}.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
  execute_process(COMMAND ${RUVO_GZIP} -9n -c ${file} OUTPUT_FILE ${packed}
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${packed} DESTINATION ${destination})
endfunction()

# The copyright file and the changelog of PACKAGE, in COMPONENT.
function(ruvo_install_package_docs package component)
  set(changelog ${CMAKE_BINARY_DIR}/deb/${package}.changelog)
  file(WRITE ${changelog}
"${package} (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Built from the Ruvo sources with scripts/package.sh.

 -- Ruvo developers <ruvo@example.org>  Mon, 14 Dec 2026 00:00:00 +0000
")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deb/${package})
  execute_process(COMMAND ${RUVO_GZIP} -9n -c ${changelog}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/deb/${package}/changelog.Debian.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${CMAKE_BINARY_DIR}/deb/${package}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
