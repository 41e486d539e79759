#include "db/DbError.h"

#include "db/OdbcQuote.h"
#include "portable/Exceptions.h"

#include <QStringList>

#include <string>
#include <vector>

namespace ulv {

namespace {

// A line that says nothing: psqlODBC puts ";" between the messages it joins.
bool Empty(const QString &line) {
    for (const QChar c : line)
        if (c.isLetterOrNumber())
            return false;
    return true;
}

} // namespace

void RaiseEngineError(const QSqlError &error, const QString &secret) {
    QStringList lines;
    const QString masked = QStringLiteral("******");
    const auto addLines = [&](QString text) {
        if (!secret.isEmpty()) {
            // As the driver got it (quoted where it had to be), and bare;
            // a short one bare only where it stands as the password, so
            // that masking does not eat the letters of every word.
            const QString quoted = OdbcQuote(secret);
            if (quoted != secret)
                text.replace(quoted, masked);
            text.replace(QLatin1String("PWD=") + secret, QLatin1String("PWD=") + masked,
                         Qt::CaseInsensitive);
            if (secret.size() >= 4)
                text.replace(secret, masked);
        }
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QString l = line.trimmed();
            if (!Empty(l) && !lines.contains(l))
                lines << l;
        }
    };
    // Qt's own words (English or translated) only where the engine said
    // nothing: they never stand beside or in place of the engine's.
    addLines(error.databaseText());
    if (lines.isEmpty())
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
