# Debian package (cpack -G DEB in the build folder): the program, its desktop
# entry and icon, its manual page and guides, and the folder of the
# machine-wide settings store.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
    return()
endif()
include(GNUInstallDirs)

get_filename_component(ULVANE_STORE_DIR "${ULVANE_HKLM_DEFAULT}" DIRECTORY)
set(ULVANE_STORE_GROUP "ulvane" CACHE STRING "Group whose members may read the settings store")

install(FILES ${CMAKE_SOURCE_DIR}/packaging/ulvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/ulvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# Debian's copyright file: the package's own licence.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides an administrator reads on the machine itself, in both languages.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/administrator.md
              ${CMAKE_SOURCE_DIR}/docs/administrator.zh-CN.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Whoever ships the package answers for it; a distributor sets its own.
set(ULVANE_DEB_MAINTAINER "The ulvane authors <ulvane@brenquist.example>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
# The Debian revision of this source's own packaging (changelog.Debian).
set(ULVANE_DEB_RELEASE 1)
# The manual pages and the Debian changelog carry the build's own settings
# (the store, the defaults), and go in compressed as Debian wants them: the
# most, without a time stamp, so that the package builds the same twice.
set(debdocs ${CMAKE_BINARY_DIR}/debian-docs)
set(gzipped)
foreach(page ulvane.1 ulvane.zh_CN.1 changelog.Debian)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/${page}.in ${debdocs}/${page} @ONLY)
    add_custom_command(OUTPUT ${debdocs}/${page}.gz
        COMMAND gzip -9nkf ${debdocs}/${page}
        DEPENDS ${debdocs}/${page} VERBATIM)
    list(APPEND gzipped ${debdocs}/${page}.gz)
endforeach()
add_custom_target(ulvane_debian_docs ALL DEPENDS ${gzipped})
install(FILES ${debdocs}/ulvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debdocs}/ulvane.zh_CN.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1
        RENAME ulvane.1.gz)
install(FILES ${debdocs}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian may not hold against the package, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ulvane)
# Owner and mode are set by postinst: the group is made there.
install(DIRECTORY DESTINATION ${ULVANE_STORE_DIR})

set(maint ${CMAKE_BINARY_DIR}/debian-maint)
foreach(script postinst postrm)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/${script}.in ${maint}/${script} @ONLY)
    file(CHMOD ${maint}/${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ulvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ULVANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ULVANE_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Renames a department across the library's register of people")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A maintenance tool of the library suite: it replaces one department name\n"
    "by another in every row of the register of people, through an ODBC data\n"
    "source whose name and login are kept in the machine-wide settings store\n"
    "${ULVANE_HKLM_DEFAULT}.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# What the libraries do not pull in: the ODBC driver manager and Qt's ODBC
# plugin (loaded at run time), Qt's Chinese translations (the standard
# buttons), fonts for the windows' SimSun and MS Sans Serif, and addgroup.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, unixodbc, libqt6sql6-odbc, qt6-translations-l10n, fonts-arphic-uming | fonts-noto-cjk, fonts-dejavu-core")
# Drivers for the usual servers, and Chinese input in Qt 6 programs: fcitx5's
# Qt 6 frontend, or ibus (Qt 6 has its ibus client built in) with pinyin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libsqliteodbc, odbc-postgresql, odbc-mariadb, fcitx5-frontend-qt6 | ibus-libpinyin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fcitx5-chinese-addons")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${maint}/postinst;${maint}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
