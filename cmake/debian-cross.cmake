# What Debian's cross compilers for Linux share. The including file sets the GNU triplet
# (cross_triplet), CMake's processor name and qemu-user's name for it (cross_qemu). Libraries
# for the target come from Debian's multiarch folders (/usr/lib/<triplet>), where
# libgtest-dev:<arch> puts its own; test programs run under qemu-user, with the cross C
# library as their root for the loader and libc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${cross_qemu} -L /usr/${cross_triplet})
