# Source lists by naming rule, so that adding a unit needs no edit here:
# common/ and platform/{Text,Registry}* use only the standard library and the
# OS API; everything else in platform/, data/ and forms/ uses Qt.
file(GLOB ULVANE_PORTABLE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/common/*.cpp
    ${CMAKE_SOURCE_DIR}/platform/Text*.cpp
    ${CMAKE_SOURCE_DIR}/platform/Registry*.cpp)
# One registry backend per platform.
if(WIN32)
    list(FILTER ULVANE_PORTABLE_SOURCES EXCLUDE REGEX "/platform/RegistryFile[^/]*\\.cpp$")
else()
    list(FILTER ULVANE_PORTABLE_SOURCES EXCLUDE REGEX "/platform/RegistryWin[^/]*\\.cpp$")
endif()

file(GLOB ULVANE_QT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h
    ${CMAKE_SOURCE_DIR}/data/*.cpp ${CMAKE_SOURCE_DIR}/data/*.h
    ${CMAKE_SOURCE_DIR}/forms/*.cpp ${CMAKE_SOURCE_DIR}/forms/*.h ${CMAKE_SOURCE_DIR}/forms/*.ui
    ${CMAKE_SOURCE_DIR}/resources/*.qrc
    ${CMAKE_SOURCE_DIR}/Startup.cpp ${CMAKE_SOURCE_DIR}/Startup.h)
list(FILTER ULVANE_QT_SOURCES EXCLUDE REGEX "/platform/(Text|Registry)[^/]*\\.cpp$")

# Windows resource script with the application icon, for the program only.
set(ULVANE_APP_RESOURCES)
if(WIN32 AND EXISTS ${CMAKE_SOURCE_DIR}/resources/ulvane.rc)
    set(ULVANE_APP_RESOURCES ${CMAKE_SOURCE_DIR}/resources/ulvane.rc)
endif()
