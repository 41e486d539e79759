# Sources by folder: the folder a unit lives in decides which build it joins.
#   portable/          Qt-free: standard library and the OS API only
#   portable/posix/    the settings store's file backend (everywhere but Windows)
#   portable/win/      the Windows registry backend
#   common/            the system's own Qt-free units
#   platform/ db/ data/ forms/ resources/ and Startup: the Qt program
file(GLOB ULVANE_PORTABLE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/portable/*.cpp ${CMAKE_SOURCE_DIR}/portable/*.h
    ${CMAKE_SOURCE_DIR}/common/*.cpp ${CMAKE_SOURCE_DIR}/common/*.h)
if(WIN32)
    set(ULVANE_REGISTRY_BACKEND win)
else()
    set(ULVANE_REGISTRY_BACKEND posix)
endif()
file(GLOB ULVANE_BACKEND_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/portable/${ULVANE_REGISTRY_BACKEND}/*.cpp
    ${CMAKE_SOURCE_DIR}/portable/${ULVANE_REGISTRY_BACKEND}/*.h)
list(APPEND ULVANE_PORTABLE_SOURCES ${ULVANE_BACKEND_SOURCES})

file(GLOB ULVANE_QT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h
    ${CMAKE_SOURCE_DIR}/db/*.cpp ${CMAKE_SOURCE_DIR}/db/*.h
    ${CMAKE_SOURCE_DIR}/data/*.cpp ${CMAKE_SOURCE_DIR}/data/*.h
    ${CMAKE_SOURCE_DIR}/forms/*.cpp ${CMAKE_SOURCE_DIR}/forms/*.h ${CMAKE_SOURCE_DIR}/forms/*.ui
    ${CMAKE_SOURCE_DIR}/resources/*.qrc
    ${CMAKE_SOURCE_DIR}/Startup.cpp ${CMAKE_SOURCE_DIR}/Startup.h)

# Windows resource script with the application icon, for the program only.
set(ULVANE_APP_RESOURCES)
if(WIN32)
    set(ULVANE_APP_RESOURCES ${CMAKE_SOURCE_DIR}/resources/ulvane.rc)
endif()
