# Cross build for 64-bit ARM (aarch64-linux-gnu) with Debian's cross compiler
# (g++-aarch64-linux-gnu); the test programs run under the user-mode emulator qemu-aarch64, which
# CTest puts in front of them. Used as: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORTREL_TARGET_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${VORTREL_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORTREL_TARGET_TRIPLE}-g++)

# The target's libraries and headers (libc, libstdc++) are where Debian's cross packages put them.
set(CMAKE_FIND_ROOT_PATH /usr/${VORTREL_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The statically linked emulator (qemu-user-static) first, the other one if that is all there is;
# -L points it at the target's dynamic loader and libraries.
find_program(VORTREL_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VORTREL_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VORTREL_QEMU} -L /usr/${VORTREL_TARGET_TRIPLE})
endif()
