# Cross build for 32-bit ARM Linux, hard-float ABI, with Debian's
# g++-arm-linux-gnueabihf; the test programs run under qemu-user
# (qemu-arm-static) against the cross toolchain's own libraries.
#
# The target is ARMv7-A with VFPv4 and NEON: doubles are computed by VFP
# instructions that round each operation once, as the codec requires. VFPv4
# brings fused multiply-adds (vfma.f64), so the same WATCHOUT holds as on
# AArch64: -ffp-contract=off, added to every target by cmake/CompilerFlags.cmake
# and repeated here for code built outside those targets (googletest).
# -Wno-psabi silences GCC's notes that the passing of some arguments changed in
# GCC 7.1: nothing here is linked against code built before that.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(RUVO_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${RUVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RUVO_CROSS_TRIPLE}-g++)
set(RUVO_ARM_FLAGS "-march=armv7-a -mfpu=neon-vfpv4 -mfloat-abi=hard -ffp-contract=off -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${RUVO_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${RUVO_ARM_FLAGS}")

# Debian installs the target's headers and libraries under /usr/<triple>.
set(CMAKE_FIND_ROOT_PATH /usr/${RUVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/${RUVO_CROSS_TRIPLE})
