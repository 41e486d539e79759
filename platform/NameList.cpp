#include "platform/NameList.h"

#include <QFontMetrics>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ulv {

void TSpanList::clear() {
    starts_ = {};
    spans_ = {};
    end_ = 0;
    packed_ = true;
}

void TSpanList::squeeze() {
    starts_.squeeze();
    spans_.squeeze();
}

void TSpanList::unpack() {
    spans_.reserve(starts_.size() + starts_.size() / 2);
    for (qsizetype i = 0; i < starts_.size(); ++i)
        spans_.push_back((*this)[i]);
    starts_ = {};
    packed_ = false;
}

TNameList::TNameList(QObject *parent)
    : QAbstractListModel(parent), text_(std::make_shared<TItemText>()) {}

int TNameList::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant TNameList::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return view(index.row()).toString();
    case Qt::AccessibleTextRole: {
        // A blank entry would be read as nothing at all, and one blank as
        // another: it is told as blank, with its place in the list.
        const QStringView item = view(index.row());
        if (!item.trimmed().isEmpty())
            return {};
        const QString place = QStringLiteral("第%1项").arg(index.row() + 1);
        if (item.isEmpty())
            return QStringLiteral("空白项，") + place;
        return QStringLiteral("空白项（%1个空格），").arg(item.size()) + place;
    }
    default:
        return {};
    }
}

void TNameList::append(const std::vector<QStringView> &items) {
    if (items.empty())
        return;
    if (size_t(spans_.size()) + items.size() > size_t(std::numeric_limits<int>::max()))
        throw std::length_error("too many entries");
    QString &chars = text_->chars;
    // Text already held is only pointed at; where each item lies is
    // settled before appending can move the characters.
    QList<Pending> added;
    added.reserve(qsizetype(items.size()));
    qsizetype extra = 0;
    const QChar *base = chars.constData();
    for (const QStringView item : items) {
        const auto p = quintptr(item.data());
        const auto from = quintptr(base);
        const auto to = quintptr(base + chars.size());
        if (!item.isEmpty() && p >= from && p + quintptr(item.size()) * sizeof(QChar) <= to) {
            added.push_back({quint32((p - from) / sizeof(QChar)), quint32(item.size()), true});
        } else {
            added.push_back({0, quint32(item.size()), false});
            extra += item.size();
        }
    }
    if (extra > 0) {
        // Unsigned: where qsizetype has 32 bits, the limit cast to it is -1.
        if (quint64(chars.size()) + quint64(extra) > std::numeric_limits<quint32>::max())
            throw std::length_error("entries too long");
        // Grown in place (realloc) by half, never held twice.
        const qsizetype need = chars.size() + extra;
        if (need > chars.capacity())
            chars.reserve(std::max(need, chars.size() + chars.size() / 2));
    }
    // An empty entry too lies where it was appended, so that it does not
    // break a run of entries that follow one another.
    for (size_t i = 0; i < items.size(); ++i) {
        if (added[i].held)
            continue;
        added[i].start = quint32(chars.size());
        chars.append(items[i]);
    }
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + int(items.size()) - 1);
    // Grown in place (realloc), so that a long list is never held twice.
    spans_.append(added);
    endInsertRows();
}

void TNameList::clear() {
    beginResetModel();
    spans_.clear();
    if (text_.use_count() == 1)
        text_->chars = QString();
    else
        text_ = std::make_shared<TItemText>();
    endResetModel();
}

void TNameList::squeeze() {
    spans_.squeeze();
    text_->chars.squeeze();
}

void TNameList::shareWith(const TNameList &other) {
    if (!spans_.empty())
        return;
    text_ = other.text_;
}

int TNameList::findPrefix(QStringView needle) const {
    const int n = count();
    if (needle.isEmpty())
        return n > 0 ? 0 : -1;
    const QChar *chars = text_->chars.constData();
    const quint32 len = quint32(needle.size());
    // The first character decides for almost every entry; only those
    // whose first character folds alike are compared in full.
    const char16_t first = needle.front().toCaseFolded().unicode();
    const bool surrogate = QChar::isSurrogate(needle.front().unicode());
    for (int i = 0; i < n; ++i) {
        const Span s = spans_[i];
        if (s.length < len)
            continue;
        const QChar c = chars[s.start];
        if (!surrogate && c.unicode() != first && c.toCaseFolded().unicode() != first)
            continue;
        if (QStringView(chars + s.start, len).compare(needle, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::vector<int> TNameList::widestRows(const QFontMetrics &fm, size_t howMany) const {
    std::vector<std::pair<qint64, int>> top;  // estimate, row
    std::vector<quint16> advance(0x10000, 0); // 1 + advance, 0: not yet known
    const QChar *chars = text_->chars.constData();
    const auto later = [](const std::pair<qint64, int> &x, const std::pair<qint64, int> &y) {
        return x.first > y.first || (x.first == y.first && x.second < y.second);
    };
    for (int i = 0, n = count(); i < n; ++i) {
        const Span s = spans_[i];
        qint64 w = 0;
        for (quint32 k = 0; k < s.length; ++k) {
            quint16 &a = advance[chars[s.start + k].unicode()];
            if (a == 0)
                a = quint16(std::clamp(fm.horizontalAdvance(chars[s.start + k]), 0, 0xfffe) + 1);
            w += a - 1;
        }
        if (top.size() < howMany || w > top.back().first) {
            if (top.size() == howMany)
                top.pop_back();
            top.insert(std::upper_bound(top.begin(), top.end(), std::make_pair(w, i), later),
                       {w, i});
        }
    }
    std::vector<int> rows;
    for (const auto &t : top)
        rows.push_back(t.second);
    return rows;
}

} // namespace ulv
