/*
 * Implements table filling and reading on top of the virtual exec, column and literal, so an
 * engine supplies only those. openQt and closeQt manage named QODBC connections to the same
 * database.
 */
#include "tests/support/TestDb.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace ulvtest {

void TestDb::insertDepts(const std::vector<std::optional<QString>> &depts) {
    if (depts.empty())
        return;
    QString sql = QStringLiteral("insert into lib_people (pe_name, pe_deptment) values ");
    int n = 0;
    for (const auto &d : depts) {
        if (n)
            sql += QLatin1Char(',');
        // The values A and nullopt give ('p0', A as a literal),('p1', NULL).
        sql += QStringLiteral("('p%1', %2)").arg(n++).arg(d ? literal(*d) : QStringLiteral("NULL"));
    }
    exec(sql + QLatin1Char(';'));
}

std::vector<Row> TestDb::allRows() {
    // The two results are paired by position, so both selects need the same order.
    const auto ids = column(QStringLiteral("select id from lib_people order by id"));
    const auto depts = column(QStringLiteral("select pe_deptment from lib_people order by id"));
    if (ids.size() != depts.size())
        Fail(QStringLiteral("lib_people changed while read"));
    std::vector<Row> rows;
    rows.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        rows.push_back(Row{ids[i].value_or(QString()).toLongLong(), depts[i]});
    return rows;
}

void TestDb::openQt(const QString &connectionName, const QString &dataSource) {
    closeQt(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    db.setDatabaseName(dataSource.isEmpty() ? dsn() : dataSource);
    db.setUserName(user());
    db.setPassword(password());
    if (!db.open())
        Fail(QStringLiteral("cannot open %1 on %2: %3")
                 .arg(connectionName, db.databaseName(), db.lastError().text()));
}

void TestDb::closeQt(const QString &connectionName) {
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        // The inner block destroys this handle before removeDatabase, which expects no live
        // copies; false keeps database() from opening the connection.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace ulvtest
