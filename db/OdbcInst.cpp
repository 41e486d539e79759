/*
 * Reads driver manager settings through the installer library's SQLGetPrivateProfileString and
 * reduces a data source to its driver library's file name.
 */
#include "db/OdbcInst.h"

#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ulv {

QString Profile(const QString &section, const char *entry, const char *file) {
#ifdef _WIN32
    // odbccp32 exports it __stdcall; through a plain pointer a 32-bit
    // caller's stack would be 24 bytes off after each call.
    using GetProfile = int(WINAPI *)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
#else
    using GetProfile = int (*)(const char *, const char *, const char *, char *, int, const char *);
#endif
    // Looked up once; the library is never unloaded, so the pointer stays valid.
    static const GetProfile get = [] {
#ifdef _WIN32
        HMODULE lib = LoadLibraryW(L"odbccp32.dll");
        return lib ? reinterpret_cast<GetProfile>(reinterpret_cast<void *>(
                         GetProcAddress(lib, "SQLGetPrivateProfileString")))
                   : nullptr;
#else
        void *lib = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<GetProfile>(dlsym(lib, "SQLGetPrivateProfileString"))
                   : nullptr;
#endif
    }();
    if (!get)
        return QString();
    // Holds 1023 bytes of value and the terminating zero; a longer value is cut.
    char buf[1024] = {};
    get(section.toLocal8Bit().constData(), entry, "", buf, int(sizeof buf), file);
    return QString::fromLocal8Bit(buf);
}

QString DriverLibrary(const QString &dsn) {
    QString driver = Profile(dsn, "Driver", "ODBC.INI");
    // Without a separator the value is a driver's name: "SQLite3" is looked up as a section of
    // ODBCINST.INI, while "/usr/lib/libx.so" is returned as it is.
    if (!driver.isEmpty() && !driver.contains(QLatin1Char('/')) &&
        !driver.contains(QLatin1Char('\\')))
        driver = Profile(driver, "Driver", "ODBCINST.INI");
    return driver;
}

QString DriverFileName(const QString &library) {
    // On POSIX QFileInfo does not split at backslashes, so they are turned first, in a copy.
    return QFileInfo(QString(library).replace(QLatin1Char('\\'), QLatin1Char('/')))
        .fileName()
        .toLower();
}

} // namespace ulv
