# Windows: the folder the program runs from (what windeployqt would gather,
# which Debian's mingw Qt lacks) and an NSIS installer of it (cpack -G NSIS).
# `cmake --install` into a folder gives the same tree the installer installs.

# Qt's DLLs and the plugins the program loads: the windows platform, the ODBC
# driver, the Vista style, and the icon and JPEG readers of the splash window.
set(qt_dlls Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Sql)
set(qt_plugins
    platforms Qt6::QWindowsIntegrationPlugin
    sqldrivers Qt6::QODBCDriverPlugin
    styles Qt6::QWindowsVistaStylePlugin
    imageformats Qt6::QICOPlugin
    imageformats Qt6::QJpegPlugin)
foreach(target ${qt_dlls})
    install(FILES $<TARGET_FILE:${target}> DESTINATION .)
endforeach()
while(qt_plugins)
    list(POP_FRONT qt_plugins dir target)
    if(NOT TARGET ${target})
        message(FATAL_ERROR "Qt for Windows lacks the plugin ${target}")
    endif()
    install(FILES $<TARGET_FILE:${target}> DESTINATION ${dir})
endwhile()

# The compiler's runtime, the one C++ runtime of the exe and of Qt's DLLs
# (with MSVC, windeployqt --compiler-runtime gathers it).
if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "the compiler does not find ${dll}")
        endif()
        install(FILES ${path} DESTINATION .)
    endforeach()
endif()

# The standard buttons read 是/否/确定 only with Qt's Chinese translation, which
# deployed Qt looks for in translations/ beside the exe. A Qt built from
# qtbase alone has none: the host's Qt of the same version has it.
find_file(ULVANE_QTBASE_ZH_CN qtbase_zh_CN.qm
          PATHS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS} /usr/share/qt6/translations
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(ULVANE_QTBASE_ZH_CN)
    install(FILES ${ULVANE_QTBASE_ZH_CN} DESTINATION translations)
elseif(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "qtbase_zh_CN.qm not found (package qt6-translations-l10n)")
else()
    message(WARNING "qtbase_zh_CN.qm not found: the standard buttons will read Yes/No/OK")
endif()

# Qt's release DLLs still carry their symbol tables.
if(MINGW)
    find_program(ULVANE_MINGW_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip REQUIRED)
    install(CODE "
        file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\"
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
        foreach(binary \${binaries})
            execute_process(COMMAND \"${ULVANE_MINGW_STRIP}\" --strip-unneeded \"\${binary}\"
                            RESULT_VARIABLE status)
            if(status)
                message(FATAL_ERROR \"stripping \${binary} failed\")
            endif()
        endforeach()")
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME ulvane)
set(CPACK_PACKAGE_VENDOR Brenquist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Renames a department across the library's register of people")
set(CPACK_PACKAGE_FILE_NAME ulvane-${PROJECT_VERSION}-win64)
# A 64-bit program: the 64-bit Program Files. The installer keeps its own
# key Software\Brenquist\ulvane in the 64-bit view; the suite's settings are
# in the 32-bit one, and the uninstaller deletes only its own key.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ulvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ulvane)
set(CPACK_NSIS_PACKAGE_NAME "批量修改单位名称")
set(CPACK_NSIS_DISPLAY_NAME "批量修改单位名称")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/ulvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/ulvane.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ulvane.exe)
# The Start-menu entry: a shortcut to the exe, which carries the icon.
set(CPACK_PACKAGE_EXECUTABLES ulvane "批量修改单位名称")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_RESOURCE_FILE_LICENSE)

# CMake's installer script makes a 32-bit ANSI installer: the Chinese names
# would be mangled, and a 32-bit installer writes its own registry entries in
# the 32-bit view. Use it with the one line that makes a 64-bit Unicode one.
set(template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
if(NOT EXISTS ${template})
    message(FATAL_ERROR "CMake's NSIS template is missing: ${template}")
endif()
# The line goes after the first one, which starts with the UTF-8 mark.
file(READ ${template} text)
string(FIND "${text}" "\n" eol)
math(EXPR eol "${eol} + 1")
string(SUBSTRING "${text}" 0 ${eol} head)
string(SUBSTRING "${text}" ${eol} -1 tail)
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${head}Target amd64-unicode\n${tail}")
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
include(CPack)
