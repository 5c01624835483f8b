# Cross-builds KAVEL for 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7
# and later, 32-bit Raspberry Pi OS on a Raspberry Pi 2 or later).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triplet arm-linux-gnueabihf)
set(cross_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
