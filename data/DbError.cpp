/*
 * Turns a Qt SQL error into a thrown EDBEngineError that carries its distinct, non-blank message
 * lines, database text before driver text, with a given secret masked.
 */
#include "data/DbError.h"

#include "platform/Exceptions.h"

#include <QStringList>

#include <string>
#include <vector>

namespace ulv {

void RaiseEngineError(const QSqlError &error, const QString &secret) {
    QStringList lines;
    const auto addLines = [&](QString text) {
        // An empty search text matches at every position, so without a secret nothing may be
        // replaced.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("******"));
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QString l = line.trimmed();
            if (!l.isEmpty() && !lines.contains(l))
                lines << l;
        }
    };
    addLines(error.databaseText());
    addLines(error.driverText());
    if (lines.isEmpty())
        lines << QStringLiteral("数据库操作失败");
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const QString &l : lines)
        out.push_back(l.toStdString());
    throw EDBEngineError(std::move(out));
}

} // namespace ulv
