# Cross build for 64-bit ARM Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu); the target's programs run under qemu-user
# (qemu-user-static), so ctest and the tests' discovery work on any host.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers, libraries and packages of the target only; the build's tools are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZELKA_QEMU_AARCH64 qemu-aarch64-static)
if(ZELKA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELKA_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
