# cmake -DVERSION=X.Y.Z -DSOURCE=DIR -P CheckVersions.cmake
# The version lives in include/ruvo/ruvo.h alone; the files that must restate
# it for their own tools (npm's package and lock files) are held to it here.
foreach(file web/package.json web/package-lock.json)
  file(READ ${SOURCE}/${file} text)
  string(JSON stated GET "${text}" version)
  if(NOT stated STREQUAL VERSION)
    message(FATAL_ERROR "${file} says version ${stated}, the library ${VERSION}")
  endif()
endforeach()
