#include "db/DbError.h"

#include "db/OdbcQuote.h"

#include <QRegularExpression>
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

// Hides the password in a text of the driver's or the server's: as the
// driver got it (quoted where it had to be), and bare in any case and as
// the hex of its UTF-8 (a server may echo it either way). One of fewer than
// MinBare characters only where it stands as the password, after "PWD=" or
// "password=" or between quotes: masked everywhere, it would eat the letters
// of every word (docs/administrator.md says what stays unmasked).
QString MaskSecret(QString text, const QString &secret) {
    if (secret.isEmpty())
        return text;
    constexpr int MinBare = 4;
    const QString masked = QStringLiteral("******");
    const QString quoted = OdbcQuote(secret);
    if (quoted != secret)
        text.replace(quoted, masked);
    if (secret.size() >= MinBare) {
        // The hex first: a password of hex digits may stand inside it.
        text.replace(QString::fromLatin1(secret.toUtf8().toHex()), masked, Qt::CaseInsensitive);
        text.replace(secret, masked, Qt::CaseInsensitive);
        return text;
    }
    const QString bare = QRegularExpression::escape(secret);
    text.replace(QRegularExpression(QStringLiteral("(PWD=|password=)") + bare,
                                    QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral("\\1") + masked);
    text.replace(QRegularExpression(QStringLiteral("(['\"`])") + bare + QStringLiteral("\\1"),
                                    QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral("\\1") + masked + QStringLiteral("\\1"));
    return text;
}

} // namespace

std::vector<std::string> EngineLines(const QSqlError &error, const QString &secret) {
    QStringList lines;
    const auto addLines = [&](QString text) {
        text = MaskSecret(std::move(text), secret);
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
    return out;
}

void RaiseEngineError(const QSqlError &error, const QString &secret) {
    throw EDBEngineError(EngineLines(error, secret));
}

} // namespace ulv
