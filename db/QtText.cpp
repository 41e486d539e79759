/*
 * Trims by moving inward from both ends; the QString form uses the view form and copies only when
 * something was cut.
 */
#include "db/QtText.h"

namespace ulv {

QString TrimQ(const QString &s) {
    const QStringView t = TrimQ(QStringView(s));
    if (t.isEmpty())
        return QStringLiteral("");
    return t.size() == s.size() ? s : t.toString();
}

QStringView TrimQ(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20)
        ++begin;
    // Stops at begin, so all-blank text leaves an empty range.
    while (end > begin && s.at(end - 1).unicode() <= 0x20)
        --end;
    if (begin == end)
        return QStringView(u"");
    return s.mid(begin, end - begin);
}

} // namespace ulv
