/*
 * Gives the process its own ODBC setup by writing odbcinst.ini and odbc.ini into a temporary
 * folder and pointing ODBCSYSINI and ODBCINI there. The constructor looks up the known drivers,
 * writes a first pair of files and only then switches the variables; the destructor puts the old
 * values back. Drivers and data sources live in two maps, and a change to the data sources
 * rewrites both files in full from them, each time with a newer modification time.
 */
#include "tests/support/OdbcSandbox.h"

#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <utime.h>

namespace ulvtest {

namespace {

// Turns a failed lookup into an empty string, so that a driver that is not installed is left out
// of the list instead of ending the constructor.
QString TryDriver(const QStringList &files) {
    try {
        return FindOdbcDriver(files);
    } catch (const FixtureError &) {
        return QString();
    }
}

void WriteFile(const QString &path, const QByteArray &data, qint64 mtime) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
    // Close before setting the time: the buffered bytes reach the file here, and a later write
    // would replace the modification time again.
    f.close();
    // The driver manager caches ini files by modification time, which has a
    // granularity of one second: give every version a time of its own.
    utimbuf t{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    utime(path.toLocal8Bit().constData(), &t);
}

} // namespace

OdbcSandbox::OdbcSandbox() : dir_(QDir::tempPath() + QStringLiteral("/ulvane-odbc-XXXXXX")) {
    if (!dir_.isValid())
        Fail(QStringLiteral("cannot create a temporary folder for ODBC"));
    // Whether a variable was set is kept apart from its value, because qgetenv gives an empty
    // array both for an unset variable and for an empty one.
    hadSysIni_ = qEnvironmentVariableIsSet("ODBCSYSINI");
    hadIni_ = qEnvironmentVariableIsSet("ODBCINI");
    oldSysIni_ = qgetenv("ODBCSYSINI");
    oldIni_ = qgetenv("ODBCINI");
    const struct {
        const char *name;
        QStringList files;
    } known[] = {
        {"SQLite3", {QStringLiteral("libsqlite3odbc.so")}},
        {"PostgreSQL Unicode", {QStringLiteral("psqlodbcw.so")}},
        {"MariaDB Unicode", {QStringLiteral("libmaodbc.so")}},
    };
    for (const auto &k : known) {
        const QString lib = TryDriver(k.files);
        if (!lib.isEmpty())
            drivers_.insert(QString::fromLatin1(k.name), lib);
    }
    stamp_ = QDateTime::currentSecsSinceEpoch();
    writeIni();
    qputenv("ODBCSYSINI", dir_.path().toLocal8Bit());
    qputenv("ODBCINI", odbcIni().toLocal8Bit());
}

OdbcSandbox::~OdbcSandbox() {
    if (hadSysIni_)
        qputenv("ODBCSYSINI", oldSysIni_);
    else
        qunsetenv("ODBCSYSINI");
    if (hadIni_)
        qputenv("ODBCINI", oldIni_);
    else
        qunsetenv("ODBCINI");
}

OdbcSandbox &OdbcSandbox::Shared() {
    // Deliberately never destroyed: connections may outlive static objects.
    static OdbcSandbox *sandbox = new OdbcSandbox;
    return *sandbox;
}

QString OdbcSandbox::odbcIni() const {
    return dir_.path() + QStringLiteral("/odbc.ini");
}
QString OdbcSandbox::odbcinstIni() const {
    return dir_.path() + QStringLiteral("/odbcinst.ini");
}

void OdbcSandbox::addDsn(const QString &name, const QString &driver,
                         const QMap<QString, QString> &attributes) {
    // Works on a copy, where the driver argument replaces a "Driver" entry passed among the
    // attributes.
    QMap<QString, QString> a = attributes;
    if (driver.startsWith(QLatin1Char('/')) || drivers_.contains(driver))
        a.insert(QStringLiteral("Driver"), driver);
    else
        Fail(QStringLiteral("ODBC driver %1 is not installed").arg(driver));
    dsns_.insert(name, a);
    writeIni();
}

void OdbcSandbox::removeDsn(const QString &name) {
    dsns_.remove(name);
    writeIni();
}

void OdbcSandbox::writeIni() {
    QByteArray inst;
    for (auto it = drivers_.cbegin(); it != drivers_.cend(); ++it)
        inst += "[" + it.key().toUtf8() + "]\nDriver=" + it.value().toUtf8() +
                "\nThreading=0\nUsageCount=1\n\n";
    QByteArray ini;
    for (auto it = dsns_.cbegin(); it != dsns_.cend(); ++it) {
        ini += "[" + it.key().toUtf8() + "]\n";
        const QString driver = it.value().value(QStringLiteral("Driver"));
        ini += "Driver=" + driver.toUtf8() + "\n";
        // The driver is already written as the first key of the section, so it is skipped here and
        // does not appear twice.
        for (auto a = it.value().cbegin(); a != it.value().cend(); ++a)
            if (a.key() != QLatin1String("Driver"))
                ini += a.key().toUtf8() + "=" + a.value().toUtf8() + "\n";
        ini += "\n";
    }
    // Counts up from the clock time read in the constructor, without reading the clock again: with
    // a start of 1000, two writes within one second are stamped 1001 and 1002.
    ++stamp_;
    WriteFile(odbcinstIni(), inst, stamp_);
    WriteFile(dir_.path() + QStringLiteral("/odbc.ini"), ini, stamp_); // user and system DSNs alike
}

} // namespace ulvtest
