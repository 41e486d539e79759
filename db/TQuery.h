// The query object: one statement at a time on a named connection.
#pragma once

#include "db/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>
#include <vector>

namespace ulv {

class TQuery {
public:
    explicit TQuery(QString databaseName = LibDBName);
    TQuery(const TQuery &) = delete;
    TQuery &operator=(const TQuery &) = delete;

    // Replaces the statement; closes any open result and drops the parameters.
    void SetSql(const QString &text);
    const QString &Sql() const { return sql_; }

    // Positional parameter, 0-based; a null string is bound as ''.
    void SetParam(int index, const QString &value);
    const QVector<QVariant> &Params() const { return params_; }

    // Runs a select and stands on its first row. Raises EDBEngineError.
    void Open();
    bool Active() const { return query_.has_value(); }
    bool Eof() const { return eof_; }
    // The field of the current row as text, unpadded; '' for NULL.
    QString FieldAsString(const QString &fieldName);
    void Next();

    // Runs a statement that returns no rows. Raises EDBEngineError.
    void ExecSQL();

    void Close();

private:
    QSqlQuery &NewQuery();
    bool Run(QSqlQuery &q);
    QSqlError LastError(QSqlQuery &q) const;
    QString ReadText(unsigned short column);
    // One text value read through SQLGetData as `cType` units into `buffer`,
    // made text by `decode` (units, count).
    template <typename Unit, typename Decode>
    QString ReadPieces(unsigned short column, short cType, std::vector<Unit> &buffer,
                       Decode decode);

    QString databaseName_;
    QString sql_;
    QVector<QVariant> params_;
    std::optional<QSqlQuery> query_;
    bool eof_ = true;
    QString fieldName_;
    int fieldIndex_ = -1;
    QSqlRecord record_;
    // Set while an all-text result is read through the ODBC API directly.
    void *stmt_ = nullptr;
    bool utf8_ = false; // read as SQL_C_CHAR (OdbcCharIsUtf8)
    std::vector<QString> row_;
    std::vector<char16_t> buffer_;
    std::vector<char> bytes_;
};

} // namespace ulv
