# Sources by folder: the folder a unit lives in decides which layer's library
# it joins (CMakeLists.txt makes one library a layer).
#   portable/          Qt-free: standard library and the OS API only
#   portable/posix/    the settings store's file backend (everywhere but Windows)
#   portable/win/      the Windows registry backend
#   common/            the system's own Qt-free units
#   db/ data/ platform/ forms/ (with resources/ in platform), then Startup
macro(ulvane_glob var)
    set(${var})
    foreach(dir ${ARGN})
        file(GLOB _ulvane_found CONFIGURE_DEPENDS
            ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
            ${CMAKE_SOURCE_DIR}/${dir}/*.ui ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
        list(APPEND ${var} ${_ulvane_found})
    endforeach()
endmacro()

if(WIN32)
    set(ULVANE_REGISTRY_BACKEND win)
else()
    set(ULVANE_REGISTRY_BACKEND posix)
endif()
ulvane_glob(ULVANE_PORTABLE_SOURCES portable portable/${ULVANE_REGISTRY_BACKEND})
ulvane_glob(ULVANE_COMMON_SOURCES common)
ulvane_glob(ULVANE_DB_SOURCES db)
ulvane_glob(ULVANE_DATA_SOURCES data)
ulvane_glob(ULVANE_PLATFORM_SOURCES platform resources)
ulvane_glob(ULVANE_FORMS_SOURCES forms)
set(ULVANE_STARTUP_SOURCES ${CMAKE_SOURCE_DIR}/Startup.cpp ${CMAKE_SOURCE_DIR}/Startup.h)

# Windows resource script with the application icon, for the program only.
set(ULVANE_APP_RESOURCES)
if(WIN32)
    set(ULVANE_APP_RESOURCES ${CMAKE_SOURCE_DIR}/resources/ulvane.rc)
endif()
