#include "data/TQuery.h"

#include "data/DbError.h"
#include "platform/Exceptions.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>

#include <utility>

namespace ulv {

TQuery::TQuery(QString databaseName) : databaseName_(std::move(databaseName)) {}

void TQuery::SetSql(const QString &text) {
    Close();
    sql_ = text;
    params_.clear();
}

void TQuery::SetParam(int index, const QString &value) {
    if (index >= params_.size())
        params_.resize(index + 1);
    params_[index] = value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QSqlQuery &TQuery::NewQuery() {
    Close();
    // A connection that is gone must show as an engine error, not as a
    // silently created default connection.
    query_.emplace(QSqlDatabase::database(databaseName_, false));
    query_->setForwardOnly(true);
    return *query_;
}

bool TQuery::Run(QSqlQuery &q) {
    if (params_.isEmpty())
        return q.exec(sql_);
    if (!q.prepare(sql_))
        return false;
    for (const QVariant &p : std::as_const(params_))
        q.addBindValue(p);
    return q.exec();
}

void TQuery::Open() {
    QSqlQuery &q = NewQuery();
    if (!Run(q)) {
        const QSqlError error = q.lastError();
        Close();
        RaiseEngineError(error);
    }
    Next();
}

void TQuery::Next() {
    if (!query_)
        return;
    eof_ = !query_->next();
    if (eof_ && query_->lastError().isValid())
        RaiseEngineError(query_->lastError());
}

QString TQuery::FieldAsString(const QString &fieldName) {
    if (!query_ || eof_)
        return QStringLiteral("");
    if (fieldIndex_ < 0 || fieldName != fieldName_) {
        fieldName_ = fieldName;
        fieldIndex_ = query_->record().indexOf(fieldName);
    }
    if (fieldIndex_ < 0)
        throw EDatabaseError(
            QStringLiteral("%1: Field '%2' not found").arg(databaseName_, fieldName).toStdString());
    const QVariant v = query_->value(fieldIndex_);
    QString s = v.isNull() ? QString() : v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

void TQuery::ExecSQL() {
    QSqlQuery &q = NewQuery();
    // Always prepared, so that values travel as bound parameters even
    // when a statement happens to have none.
    bool ok = q.prepare(sql_);
    if (ok) {
        for (const QVariant &p : std::as_const(params_))
            q.addBindValue(p);
        ok = q.exec();
    }
    if (!ok) {
        const QSqlError error = q.lastError();
        Close();
        RaiseEngineError(error);
    }
    Close();
}

void TQuery::Close() {
    if (query_) {
        query_->finish();
        query_.reset();
    }
    eof_ = true;
    fieldIndex_ = -1;
}

} // namespace ulv
