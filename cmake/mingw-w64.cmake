# Cross build for Windows with Debian's mingw-w64 (posix threads): 64-bit, or
# 32-bit (x86) through cmake/mingw-w64-i686.cmake, which sets
# ULVANE_MINGW_ARCH before including this file.
#
# Qt-free programs (the settings tests) are linked statically, so they need no
# DLL from the toolchain beside them. A program that uses Qt's DLLs must not:
# those DLLs bring libstdc++-6.dll, and a static link would put a second C++
# runtime into the exe. Set ULVANE_MINGW_SHARED_RUNTIME for such builds (the
# copy of this file that scripts/windows-qt.sh keeps with its Qt sets it).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT ULVANE_MINGW_ARCH)
    set(ULVANE_MINGW_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ULVANE_MINGW_ARCH})

set(ULVANE_MINGW_TRIPLE ${ULVANE_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${ULVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ULVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ULVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ULVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT ULVANE_MINGW_SHARED_RUNTIME)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Test discovery and ctest start the programs through Wine.
find_program(ULVANE_WINE NAMES wine wine64)
if(ULVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ULVANE_WINE})
endif()
