# Debian's arm64 (a Raspberry Pi 3, 4 or 5 with a 64-bit system): g++-aarch64-linux-gnu.
set(kit_triplet aarch64-linux-gnu)
set(kit_qemu qemu-aarch64-static)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
