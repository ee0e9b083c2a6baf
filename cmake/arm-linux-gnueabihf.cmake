# Debian's armhf (ARMv7: a Raspberry Pi 2 or later on a 32-bit system): g++-arm-linux-gnueabihf.
set(kit_triplet arm-linux-gnueabihf)
set(kit_qemu qemu-arm-static)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
