// A private ODBC configuration for this process: the driver manager reads
// only files in a temporary folder, never /etc/odbc.ini or ~/.odbc.ini.
#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace ulvtest {

class OdbcSandbox {
public:
    // Sets ODBCSYSINI and ODBCINI for the process; create it before the
    // first ODBC call. Known drivers ("SQLite3", "PostgreSQL Unicode",
    // "MariaDB Unicode") are listed with absolute paths when installed.
    OdbcSandbox();
    ~OdbcSandbox();
    OdbcSandbox(const OdbcSandbox &) = delete;
    OdbcSandbox &operator=(const OdbcSandbox &) = delete;

    // The one sandbox of the process, created on first use.
    static OdbcSandbox &Shared();

    // Adds or replaces a data source. `driver` is a library path or the
    // name of a driver listed in the sandbox.
    void addDsn(const QString &name, const QString &driver,
                const QMap<QString, QString> &attributes = {});
    void removeDsn(const QString &name);

    QString dir() const { return dir_.path(); }
    QString odbcIni() const;
    QString odbcinstIni() const;

private:
    void writeIni();

    QTemporaryDir dir_;
    QByteArray oldSysIni_, oldIni_;
    bool hadSysIni_ = false, hadIni_ = false;
    QMap<QString, QString> drivers_;             // name -> library
    QMap<QString, QMap<QString, QString>> dsns_; // name -> attributes
    qint64 stamp_ = 0;
};

} // namespace ulvtest
