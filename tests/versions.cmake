# The version restated for other tools' files agrees with the library's.
add_test(NAME VersionsAgree
         COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersions.cmake)
