// A database that holds lib_people for a test, reached through ODBC by the
// code under test and through the engine's own client path by the checks.
#pragma once

#include "tests/support/TestSupport.h"

#include <QString>

#include <optional>
#include <vector>

namespace ulvtest {

class TestDb {
public:
    virtual ~TestDb() = default;

    virtual QString engine() const = 0; // "SQLite", "PostgreSQL", "MariaDB"
    virtual QString dsn() const = 0;    // data source name in the sandbox
    virtual QString user() const = 0;   // login for the ODBC connection
    virtual QString password() const = 0;

    // Runs statements through the engine's own client; fails loudly.
    virtual void exec(const QString &sql) = 0;
    // One text column (NULL as nullopt) of a select, through the own client.
    virtual std::vector<std::optional<QString>> column(const QString &select) = 0;
    // An expression of the engine's SQL that yields exactly this text.
    virtual QString literal(const QString &text) const = 0;

    // Drops and creates an empty lib_people.
    virtual void resetTable() = 0;
    // Appends one row per value, in order (ids ascending).
    virtual void insertDepts(const std::vector<std::optional<QString>> &depts);
    // Every row in id order.
    std::vector<Row> allRows();

    // Opens a QODBC connection of this name on dsn() with user and password.
    void openQt(const QString &connectionName = QStringLiteral("LibDB"),
                const QString &dataSource = QString());
    static void closeQt(const QString &connectionName = QStringLiteral("LibDB"));
};

} // namespace ulvtest
