# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, the POSIX
# threads flavour (g++-mingw-w64-x86-64-posix: std::thread needs it); the
# target's programs run under wine (wine64), so ctest and the tests' discovery
# work on a Linux host.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers, libraries and packages of the target only; the build's tools are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian puts the 64-bit loader beside wine's other programs, off PATH.
find_program(ZELKA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZELKA_WINE64 wine64)
if(ZELKA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELKA_WINE64})
endif()
