# Cross build for 32-bit (x86) Windows: the suite's own width, whose ODBC
# data sources and drivers a 64-bit process cannot see.
set(ULVANE_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
