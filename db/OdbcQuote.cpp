#include "db/OdbcQuote.h"

namespace ulv {

QString OdbcQuote(const QString &value) {
    // Braces only where a plain value would be misread: the drivers split
    // on ';' and take a leading '{' as quoting, but several of them keep
    // the braces of a quoted login name (the SQLite one even looks up
    // "{LibODBC}" as a data source), so plain values go as they are.
    const bool plain = value.isEmpty() ||
                       (!value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')) &&
                        !value.front().isSpace() && !value.back().isSpace());
    if (plain)
        return value;
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

} // namespace ulv
