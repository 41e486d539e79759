# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads),
# the programs run under Wine. Everything is linked statically, so a program
# needs no DLL from the toolchain beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ULVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ULVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ULVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ULVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ULVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest start the programs through Wine.
find_program(ULVANE_WINE NAMES wine wine64)
if(ULVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ULVANE_WINE})
endif()
