# A cross build with Debian's cross compiler for the triplet the including file names
# (kit_triplet, with CMAKE_SYSTEM_PROCESSOR and the qemu-user emulator kit_qemu). The tests
# run under qemu-user (qemu-user-static), the programs they start too (through
# binfmt_misc), with the target's own libc6 and libstdc++6 (dpkg --add-architecture):
# iconv's modules and the loader are where the target has them. GoogleTest is built from
# Debian's sources (googletest).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${kit_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${kit_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${kit_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${kit_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${kit_qemu})
set(KIT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the tests")
