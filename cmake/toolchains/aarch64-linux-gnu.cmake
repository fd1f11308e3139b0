# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the test
# programs run under qemu-user (qemu-aarch64-static) against the cross
# toolchain's own libraries.
#
# WATCHOUT: g++ for AArch64 fuses a * b + c into one fmadd unless told not to,
# which changes the codec's rounding and so the stream bytes. cmake/CompilerFlags.cmake
# adds -ffp-contract=off to every target; it is repeated here so that it also
# holds for code built outside those targets (googletest), and the predictor
# tests fail on this target if it ever slips.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RUVO_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RUVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RUVO_CROSS_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")

# Debian installs the target's headers and libraries under /usr/<triple>.
set(CMAKE_FIND_ROOT_PATH /usr/${RUVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/${RUVO_CROSS_TRIPLE})
