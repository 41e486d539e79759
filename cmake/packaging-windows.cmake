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
    # 32-bit GCC unwinds with DWARF-2 tables, 64-bit with SEH.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(ULVANE_LIBGCC libgcc_s_dw2-1.dll)
    else()
        set(ULVANE_LIBGCC libgcc_s_seh-1.dll)
    endif()
    foreach(dll libstdc++-6.dll ${ULVANE_LIBGCC} libwinpthread-1.dll)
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

# Qt's release DLLs still carry their symbol tables. strip stamps a PE file
# with the time unless SOURCE_DATE_EPOCH says another: one time per
# configuration, so that the folder and the installer's copy of it are the
# same byte for byte.
if(MINGW)
    find_program(ULVANE_MINGW_STRIP NAMES ${CMAKE_STRIP} ${ULVANE_MINGW_TRIPLE}-strip REQUIRED)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(ULVANE_STRIP_EPOCH $ENV{SOURCE_DATE_EPOCH})
    else()
        string(TIMESTAMP ULVANE_STRIP_EPOCH "%s" UTC)
    endif()
    install(CODE "
        file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\"
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
        foreach(binary \${binaries})
            execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=${ULVANE_STRIP_EPOCH}
                                    \"${ULVANE_MINGW_STRIP}\" --strip-unneeded \"\${binary}\"
                            RESULT_VARIABLE status)
            if(status)
                message(FATAL_ERROR \"stripping \${binary} failed\")
            endif()
        endforeach()")
endif()

# The licences: ours, and the notices and full texts of what the folder ships.
# The licence page shows them all in one text (UTF-8 with its mark, which
# the Unicode installer reads as such).
set(ULVANE_LICENSE_FILES
    ${CMAKE_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES.txt
    ${CMAKE_SOURCE_DIR}/packaging/licenses/LGPL-3.0.txt
    ${CMAKE_SOURCE_DIR}/packaging/licenses/GPL-3.0.txt
    ${CMAKE_SOURCE_DIR}/packaging/licenses/GCC-RUNTIME-EXCEPTION-3.1.txt)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION licenses RENAME LICENSE.txt)
install(FILES ${ULVANE_LICENSE_FILES} DESTINATION licenses)
# The page's text box wraps lines itself: each paragraph is one line (a list
# item and a heading's underline start their own), so the text reflows to the box's width instead of
# breaking where the files, written for 80 columns, do.
set(page ${CMAKE_BINARY_DIR}/nsis/licence-page.txt)
string(ASCII 239 187 191 bom)
string(ASCII 1 paragraph)
string(ASCII 2 item)
file(WRITE ${page} "${bom}")
foreach(f ${CMAKE_SOURCE_DIR}/LICENSE ${ULVANE_LICENSE_FILES})
    file(READ ${f} text)
    string(REPLACE "\r" "" text "${text}")
    string(REGEX REPLACE "\n([=-][=-][=-]+)\n" "${item}\\1\n" text "${text}")
    string(REGEX REPLACE "\n[ \t]*\n[ \t\n]*" "${paragraph}" text "${text}")
    string(REGEX REPLACE "\n([ \t]*([-*]|[0-9a-z]?[0-9a-z][.)]|\\([0-9a-z]+\\))[ \t])" "${item}\\1" text "${text}")
    string(REGEX REPLACE "[ \t]*\n[ \t]*" " " text "${text}")
    string(REPLACE "${item}" "\n" text "${text}")
    string(REPLACE "${paragraph}" "\n\n" text "${text}")
    file(APPEND ${page} "${text}\n\n")
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The suite's width: $PROGRAMFILES is C:\Program Files (x86) on 64-bit
    # Windows, and the installer's own entries land in the 32-bit view.
    set(CPACK_ULVANE_NSIS_TARGET x86-unicode)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
    set(ULVANE_WINDOWS_WIDTH win32)
else()
    set(CPACK_ULVANE_NSIS_TARGET amd64-unicode)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(ULVANE_WINDOWS_WIDTH win64)
endif()
set(CPACK_ULVANE_NSIS_LICENSE ${page})
# The four numbers of the installer's version resource.
set(CPACK_ULVANE_NSIS_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME ulvane)
set(CPACK_PACKAGE_VENDOR Brenquist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Renames a department across the library's register of people")
set(CPACK_PACKAGE_FILE_NAME ulvane-${PROJECT_VERSION}-${ULVANE_WINDOWS_WIDTH})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ulvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ulvane)
set(CPACK_NSIS_PACKAGE_NAME "批量修改单位名称")
set(CPACK_NSIS_DISPLAY_NAME "批量修改单位名称")
# The mutex a running copy holds, looked for before a file is touched, and
# the uninstaller's own description in its version resource.
set(CPACK_ULVANE_RUNNING_MUTEX ${ULVANE_RUNNING_MUTEX})
find_program(ULVANE_PYTHON3 python3 PATHS /usr/bin /bin NO_DEFAULT_PATH)
find_program(ULVANE_PYTHON3 python3 REQUIRED)
set(CPACK_ULVANE_NSIS_UNDESCRIBE
    "${ULVANE_PYTHON3} ${CMAKE_SOURCE_DIR}/packaging/describe-uninstaller.py %1 ${CPACK_NSIS_PACKAGE_NAME}")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/ulvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/ulvane.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ulvane.exe)

# The Windows Installer package for managed machines (scripts/windows-msi.sh
# builds it with wixl from the deployment folder), 32-bit only: the suite's
# width. Its names are the NSIS installer's; the upgrade code stays the same
# for every version, so that a newer package replaces an older one. The
# minimum Windows is Qt 6's: Windows 10 version 1809 (build 17763).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(ULVANE_MSI_UPGRADE_CODE a4a70250-93d7-4765-b2b6-3686a1ddafc3)
    set(ULVANE_MSI_MENU_GUID 7d1c1d4e-3f7e-4a53-9d55-1d2f6f0b3c11)
    set(ULVANE_WINDOWS_MIN_BUILD 17763)
    set(ULVANE_MSI_DOWNGRADE_TEXT
        "本机已安装更新版本的“${CPACK_NSIS_DISPLAY_NAME}”，不能用旧版本替换它。")
    set(ULVANE_MSI_WINDOWS_TEXT
        "“${CPACK_NSIS_DISPLAY_NAME}”需要 Windows 10 版本 1809 或更高版本（或 Windows 11）。")
    set(ULVANE_MSI_NSIS_TEXT
        "本机已用安装程序（.exe）安装了“${CPACK_NSIS_DISPLAY_NAME}”，位于 [ULVANE_NSIS_COPY]。请先将其卸载，再安装本安装包。")
    configure_file(${CMAKE_SOURCE_DIR}/packaging/ulvane.wxs.in ${CMAKE_BINARY_DIR}/msi/ulvane.wxs @ONLY)
    file(WRITE ${CMAKE_BINARY_DIR}/msi/version "${PROJECT_VERSION}\n")
endif()

# Our own installer script (packaging/NSIS.template.in): Chinese only, one
# copy per machine (a reinstall replaces the installed copy in its folder),
# the licence page, a version resource and a full installed-programs entry.
# CPack fills in its template from the CPACK_ variables, ours among them.
file(COPY ${CMAKE_SOURCE_DIR}/packaging/NSIS.template.in DESTINATION ${CMAKE_BINARY_DIR}/nsis)
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
include(CPack)
