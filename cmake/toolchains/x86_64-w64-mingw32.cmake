# Cross build of the Windows DLL (64-bit) with Debian's MinGW-w64; the test
# programs run under Wine (wine64).
#
# The "-posix" compilers are used: their C++ library has std::thread and
# std::mutex, which the tests need (the library itself uses Win32 threads
# only). The runtime libraries are linked statically (the DLL's own link does
# the same), so the DLL and the test programs need no MinGW DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(RUVO_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RUVO_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUVO_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RUVO_CROSS_TRIPLE}-windres)
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${RUVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
