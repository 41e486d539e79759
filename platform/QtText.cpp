/*
 * Strips code units up to 0x20, so control characters as well as blanks, from both ends of a
 * string.
 */
#include "platform/QtText.h"

namespace ulv {

QString TrimQ(const QString &s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20)
        --end;
    if (begin == end)
        return QStringLiteral("");
    return s.mid(begin, end - begin);
}

} // namespace ulv
