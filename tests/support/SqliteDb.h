// A temporary SQLite file with lib_people, as data source "LibODBC" (or
// another name) on the SQLite3 ODBC driver. Checks read the file through
// the sqlite3 library, not through ODBC.
#pragma once

#include "tests/support/TestDb.h"

#include <QTemporaryDir>

struct sqlite3;

namespace ulvtest {

class SqliteDb : public TestDb {
public:
    explicit SqliteDb(const QString &dsnName = QStringLiteral("LibODBC"),
                      const QMap<QString, QString> &extraDsnAttributes = {});
    ~SqliteDb() override;

    QString engine() const override { return QStringLiteral("SQLite"); }
    QString dsn() const override { return dsn_; }
    QString user() const override { return QString(); }
    QString password() const override { return QString(); }
    QString file() const { return file_; }

    void exec(const QString &sql) override;
    std::vector<std::optional<QString>> column(const QString &select) override;
    QString literal(const QString &text) const override;
    void resetTable() override;
    void insertDepts(const std::vector<std::optional<QString>> &depts) override;

    sqlite3 *handle() const { return db_; }

private:
    QString dsn_;
    QString file_;
    sqlite3 *db_ = nullptr;
};

} // namespace ulvtest
