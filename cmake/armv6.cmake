# Cross-builds KAVEL for the ARMv6 of a Raspberry Pi 1, Zero and Zero W, whose 32-bit Raspberry
# Pi OS calls itself armhf but cannot run Debian's armhf code (ARMv7, Thumb-2, VFPv3). Debian's
# armel compiler and libraries are ARMv5TE code; the program is linked statically with them, so
# it needs no library of the board's system, and its own code is compiled for the ARM1176's
# ARMv6 with its VFP unit. Tests run under qemu-user as that processor.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triplet arm-linux-gnueabi)
set(cross_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -cpu arm1176 -L /usr/${cross_triplet})
# Options of the project's own (CMakeLists.txt adds them), so that flags given on the command
# line, as the package's hardening flags are, add to them rather than replace them. The package
# is for the board's Debian architecture, armhf, and has no library to depend on.
set(KAVEL_STATIC_ARMV6 ON)
set(KAVEL_TARGET_OPTIONS -march=armv6 -marm -mfpu=vfp -mfloat-abi=softfp)
