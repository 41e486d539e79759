#include "platform/NameList.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ulv {

namespace {

// Folds one character that is not half of a surrogate pair.
inline char16_t FoldUnit(char16_t c) {
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (c >= 0x3400 && c <= 0x9fff) // CJK ideographs have no case
        return c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

// Folds src[0, n) into dst (which may be src); returns the index of the
// first character that is not its own fold, n when none.
qsizetype FoldInto(const char16_t *src, qsizetype n, char16_t *dst) {
    qsizetype changed = n;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, src[i + 1]));
            if (QChar::requiresSurrogates(f)) {
                dst[i] = QChar::highSurrogate(f);
                dst[i + 1] = QChar::lowSurrogate(f);
            } else {
                dst[i] = c;
                dst[i + 1] = src[i + 1];
            }
            if ((dst[i] != c || dst[i + 1] != src[i + 1]) && changed == n)
                changed = i;
            ++i;
            continue;
        }
        dst[i] = FoldUnit(c);
        if (dst[i] != c && changed == n)
            changed = i;
    }
    return changed;
}

// The first character of src[from, n) that is not its own fold, n when
// none: digits, lower-case Latin and CJK ideographs, most of any name,
// decided without a table.
qsizetype FirstNotOwnFold(const char16_t *src, qsizetype from, qsizetype n) {
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = src[i];
        if (c < u'A' || (c > u'Z' && c < 0x80) || (c >= 0x3400 && c <= 0x9fff))
            continue;
        if (c <= u'Z')
            return i;
        char16_t one[2];
        const qsizetype pair =
            QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]) ? 2 : 1;
        if (FoldInto(src + i, pair, one) < pair)
            return i;
        i += pair - 1;
    }
    return n;
}

} // namespace

QString FoldCase(QStringView text) {
    QString folded(text.size(), Qt::Uninitialized);
    FoldInto(reinterpret_cast<const char16_t *>(text.data()), text.size(),
             reinterpret_cast<char16_t *>(folded.data()));
    return folded;
}

void TItemText::FoldFrom(qsizetype from, bool allowCopy) {
    if (!foldedKept)
        return;
    const qsizetype n = chars.size();
    const auto *src = reinterpret_cast<const char16_t *>(chars.constData());
    if (foldedSelf) {
        const qsizetype at = FirstNotOwnFold(src, from, n);
        if (at >= n)
            return;
        foldedSelf = false;
        if (!allowCopy) {
            foldedKept = false;
            return;
        }
        folded.reserve(chars.capacity());
        folded.resize(n);
        auto *dst = reinterpret_cast<char16_t *>(folded.data());
        std::copy(src, src + at, dst);
        FoldInto(src + at, n - at, dst + at);
        return;
    }
    if (folded.capacity() < chars.capacity())
        folded.reserve(chars.capacity());
    folded.resize(n);
    FoldInto(src + from, n - from, reinterpret_cast<char16_t *>(folded.data()) + from);
}

void TItemText::Clear() {
    chars = QString();
    folded = QString();
    foldedSelf = true;
    foldedKept = true;
}

void TSpanList::Clear() {
    starts_ = {};
    spans_ = {};
    end_ = 0;
    packed_ = true;
}

void TSpanList::Squeeze() {
    starts_.squeeze();
    spans_.squeeze();
}

void TSpanList::Unpack() {
    spans_.reserve(starts_.size() + starts_.size() / 2);
    for (qsizetype i = 0; i < starts_.size(); ++i)
        spans_.push_back((*this)[i]);
    starts_ = {};
    packed_ = false;
}

TNameList::TNameList(QObject *parent)
    : QAbstractListModel(parent), text_(std::make_shared<TItemText>()) {}

int TNameList::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant TNameList::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= Count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return View(index.row()).toString();
    case Qt::AccessibleTextRole: {
        // A blank entry would be read as nothing at all, and one blank as
        // another: it is told as blank, with its place in the list. Blanks
        // around a name are not heard either, yet make it another name.
        const QStringView item = View(index.row());
        const QStringView name = item.trimmed();
        if (name.isEmpty()) {
            const QString place = QStringLiteral("第%1项").arg(index.row() + 1);
            if (item.isEmpty())
                return QStringLiteral("空白项，") + place;
            return QStringLiteral("空白项（%1个空格），").arg(item.size()) + place;
        }
        if (name.size() == item.size())
            return {};
        const auto before = qsizetype(name.data() - item.data());
        const qsizetype after = item.size() - name.size() - before;
        QStringList blanks;
        if (before > 0)
            blanks << QStringLiteral("前有%1个空格").arg(before);
        if (after > 0)
            blanks << QStringLiteral("后有%1个空格").arg(after);
        return name.toString() + QStringLiteral("（") + blanks.join(QStringLiteral("，")) +
               QStringLiteral("）");
    }
    default:
        return {};
    }
}

void TNameList::Append(const std::vector<QStringView> &items) {
    if (items.empty())
        return;
    if (size_t(spans_.Size()) + items.size() > size_t(std::numeric_limits<int>::max()))
        throw std::length_error("too many entries");
    QString &chars = text_->chars;
    // Text already held is only pointed at; where each item lies is
    // settled before appending can move the characters.
    QList<Pending> added;
    added.reserve(qsizetype(items.size()));
    quint64 extra = 0; // no overflow where qsizetype has 32 bits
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
        // Unsigned: where qsizetype has 32 bits, the quint32 limit cast to it
        // is -1; and there a string holds less than 2^31 characters.
        const quint64 limit = std::min<quint64>(std::numeric_limits<quint32>::max(),
                                                quint64(std::numeric_limits<qsizetype>::max()));
        if (quint64(chars.size()) + extra > limit)
            throw std::length_error("entries too long");
        // Grown in place (realloc) by half, never held twice.
        const qsizetype need = chars.size() + qsizetype(extra);
        if (need > chars.capacity())
            chars.reserve(std::max(need, chars.size() + chars.size() / 2));
    }
    // An empty entry too lies where it was appended, so that it does not
    // break a run of entries that follow one another.
    const qsizetype before = chars.size();
    for (size_t i = 0; i < items.size(); ++i) {
        if (added[i].held)
            continue;
        added[i].start = quint32(chars.size());
        chars.append(items[i]);
    }
    if (chars.size() > before) {
        // The folded copy as long as the characters is kept only while the
        // two lists over them stay within 2.5 times their size, so while
        // where the entries lie takes at most a quarter of it per list.
        const qsizetype spanBytes = qsizetype(spans_.Size() + added.size()) *
                                    (spans_.Packed() ? 4 : qsizetype(sizeof(Span)));
        text_->FoldFrom(before, 4 * spanBytes <= chars.size() * qsizetype(sizeof(QChar)));
    }
    ForgetSearches();
    const int first = Count();
    beginInsertRows(QModelIndex(), first, first + int(items.size()) - 1);
    // Grown in place (realloc), so that a long list is never held twice.
    spans_.Append(added);
    endInsertRows();
}

void TNameList::Clear() {
    beginResetModel();
    spans_.Clear();
    ForgetSearches();
    if (text_.use_count() == 1)
        text_->Clear();
    else
        text_ = std::make_shared<TItemText>();
    endResetModel();
}

void TNameList::Squeeze() {
    spans_.Squeeze();
    text_->chars.squeeze();
    text_->folded.squeeze();
}

void TNameList::ShareWith(const TNameList &other) {
    if (!spans_.Empty())
        return;
    text_ = other.text_;
    ForgetSearches();
}

void TNameList::ForgetSearches() const {
    lastNeedle_.clear();
    found_.clear();
}

int TNameList::FindPrefix(QStringView needle) const {
    const int n = Count();
    if (needle.isEmpty())
        return n > 0 ? 0 : -1;
    const QString folded = FoldCase(needle);
    const qsizetype len = folded.size();
    // How much of the last search still holds: the lengths both share.
    qsizetype common = 0;
    const qsizetype both = std::min(len, lastNeedle_.size());
    while (common < both && folded[common] == lastNeedle_[common])
        ++common;
    lastNeedle_ = folded;
    found_.resize(size_t(common));
    found_.resize(size_t(len), -2);
    if (found_.back() != -2)
        return found_.back();
    int from = 0;
    for (qsizetype j = common - 1; j >= 0; --j) {
        if (found_[size_t(j)] != -2) {
            from = found_[size_t(j)];
            break;
        }
    }
    found_.back() = from < 0 ? -1 : ScanFrom(from, folded);
    return found_.back();
}

int TNameList::ScanFrom(int from, QStringView folded) const {
    const int n = Count();
    const quint32 len = quint32(folded.size());
    const TItemText &text = *text_;
    if (!text.foldedSelf && !text.foldedKept) {
        // No folded form kept: fold as the entries are compared. The first
        // character decides for almost every entry.
        const QChar *chars = text.chars.constData();
        const char16_t first = folded.front().unicode();
        const bool surrogate = QChar::isSurrogate(first);
        for (int i = from; i < n; ++i) {
            const Span s = spans_[i];
            if (s.length < len)
                continue;
            const QChar c = chars[s.start];
            if (!surrogate && c.unicode() != first && FoldUnit(c.unicode()) != first)
                continue;
            if (QStringView(chars + s.start, len).compare(folded, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    const auto *chars = reinterpret_cast<const char16_t *>(
        text.foldedSelf ? text.chars.constData() : text.folded.constData());
    const auto *want = reinterpret_cast<const char16_t *>(folded.data());
    const char16_t first = want[0];
    const size_t bytes = len * sizeof(char16_t);
    for (int i = from; i < n; ++i) {
        const Span s = spans_[i];
        if (s.length < len || chars[s.start] != first)
            continue;
        if (std::memcmp(chars + s.start, want, bytes) == 0)
            return i;
    }
    return -1;
}

std::vector<int> TNameList::WidestRows(const QFontMetrics &fm, size_t howMany) const {
    std::vector<std::pair<qint64, int>> top;  // estimate, row
    std::vector<quint16> advance(0x10000, 0); // 1 + advance, 0: not yet known
    const QChar *chars = text_->chars.constData();
    const auto later = [](const std::pair<qint64, int> &x, const std::pair<qint64, int> &y) {
        return x.first > y.first || (x.first == y.first && x.second < y.second);
    };
    for (int i = 0, n = Count(); i < n; ++i) {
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
