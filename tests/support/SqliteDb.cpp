/*
 * Creates a SQLite file, keeps one sqlite3 handle on it until destruction and registers the same
 * file as an ODBC data source. Statements, reads and inserts here go through that handle, while
 * ODBC clients open the file on their own connections. SQLite errors that these methods check for
 * end in Fail, which throws.
 */
#include "tests/support/SqliteDb.h"

#include "tests/support/OdbcSandbox.h"

#include <QFile>

#include <sqlite3.h>

namespace ulvtest {

SqliteDb::SqliteDb(const QString &dsnName, const QMap<QString, QString> &extraDsnAttributes)
    : dsn_(dsnName) {
    // The driver manager caches what it read from odbc.ini for 20 seconds
    // whatever the file says, so a data source keeps its file for the whole
    // process: a later database of the same name reuses the path.
    file_ = OdbcSandbox::Shared().dir() + QStringLiteral("/") + dsnName + QStringLiteral(".db");
    // A file left under this name would otherwise be opened with its old contents.
    QFile::remove(file_);
    if (sqlite3_open(file_.toUtf8().constData(), &db_) != SQLITE_OK)
        Fail(QStringLiteral("cannot create %1: %2")
                 .arg(file_, QString::fromUtf8(sqlite3_errmsg(db_))));
    // Waits up to 10 seconds for a lock held by another connection instead of failing at once as
    // busy.
    sqlite3_busy_timeout(db_, 10000);
    resetTable();
    QMap<QString, QString> attrs{{QStringLiteral("Database"), file_},
                                 {QStringLiteral("Timeout"), QStringLiteral("10000")}};
    // insert replaces the value of an existing key, so a caller's Timeout wins over the 10000
    // above.
    for (auto it = extraDsnAttributes.cbegin(); it != extraDsnAttributes.cend(); ++it)
        attrs.insert(it.key(), it.value());
    // By the driver's name, so that its odbcinst.ini section applies.
    FindOdbcDriver({QStringLiteral("libsqlite3odbc.so")}); // fails loudly when missing
    OdbcSandbox::Shared().addDsn(dsn_, QStringLiteral("SQLite3"), attrs);
}

SqliteDb::~SqliteDb() {
    sqlite3_close(db_);
    QFile::remove(file_);
}

void SqliteDb::exec(const QString &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "?");
        // SQLite allocated this text; msg already holds a copy, and Fail does not return.
        sqlite3_free(err);
        Fail(QStringLiteral("sqlite: %1 in %2").arg(msg, sql.left(300)));
    }
}

std::vector<std::optional<QString>> SqliteDb::column(const QString &select) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, select.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        Fail(
            QStringLiteral("sqlite: %1 in %2").arg(QString::fromUtf8(sqlite3_errmsg(db_)), select));
    std::vector<std::optional<QString>> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Tells NULL from an empty string: the first becomes nullopt, the second an engaged empty
        // QString.
        if (sqlite3_column_type(st, 0) == SQLITE_NULL) {
            out.emplace_back(std::nullopt);
        } else {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            // The byte count is asked after the text call, so it counts UTF-8 bytes, and text with
            // an embedded zero byte is not cut short.
            out.emplace_back(QString::fromUtf8(p, sqlite3_column_bytes(st, 0)));
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        Fail(
            QStringLiteral("sqlite: %1 in %2").arg(QString::fromUtf8(sqlite3_errmsg(db_)), select));
    return out;
}

QString SqliteDb::literal(const QString &text) const {
    // Hex digits need no escaping, so quotes pass unchanged: it's becomes CAST(X'69742773' AS
    // TEXT).
    return QStringLiteral("CAST(X'%1' AS TEXT)").arg(ToHex(text));
}

void SqliteDb::resetTable() {
    // An INTEGER PRIMARY KEY is the rowid, so inserts that omit id count up from 1 in the new
    // table.
    exec(QStringLiteral("drop table if exists lib_people; drop table if exists lib_people_gone;"
                        "create table lib_people (id INTEGER PRIMARY KEY, pe_name TEXT, "
                        "pe_deptment TEXT);"));
}

void SqliteDb::insertDepts(const std::vector<std::optional<QString>> &depts) {
    // One transaction spares a commit per row, and other connections see the rows only after the
    // commit.
    exec(QStringLiteral("begin"));
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, "insert into lib_people (pe_name, pe_deptment) values (?, ?)", -1,
                           &st, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("sqlite: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    qint64 n = 0;
    for (const auto &d : depts) {
        const QByteArray name = "p" + QByteArray::number(n++);
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (d) {
            const QByteArray u = d->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs because u is gone
            // before the step below runs.
            sqlite3_bind_text(st, 2, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, 2);
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            sqlite3_finalize(st);
            Fail(QStringLiteral("sqlite: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        }
        // Reset readies the statement for the next row but keeps its bindings, so a NULL has to be
        // bound explicitly.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(QStringLiteral("commit"));
}

} // namespace ulvtest
