# Cross-builds KAVEL for 64-bit ARM Linux (Debian arm64, 64-bit Raspberry Pi OS).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
set(cross_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
