// The entries of a name box: their characters in one buffer, which two
// lists may share, where each entry lies in it, and the one list model over
// them that serves the view and the completion alike, so that a list of a
// million names costs little more than the names themselves.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class QFontMetrics;

namespace ulv {

// Characters of many entries back to back; entries are spans into them.
// Only ever appended to, so spans stay valid while any list still uses them.
// Beside them, their case-folded form for the completion, folded once as
// they arrive: nothing while every character is its own fold (most names),
// else a copy in step with `chars`, where memory allows one.
struct TItemText {
    QString chars;
    QString folded;         // empty: no copy (see foldedSelf)
    bool foldedSelf = true; // every character so far is its own fold
    bool foldedKept = true; // `folded` follows `chars` (or is not needed)

    // Folds the characters appended since, from `from` on; `allowCopy`:
    // whether a folded copy may be made should one be needed.
    void FoldFrom(qsizetype from, bool allowCopy);
    void Clear();
};

// Where each entry of a list lies in the characters. While each entry
// begins where the one before ends, as a load's entries do (and their
// trimmed views, where no name has blanks at either end), only where each
// begins is kept, 4 bytes an entry; the first entry that does not follow
// switches the list to start and length.
class TSpanList {
public:
    struct Span {
        quint32 start;
        quint32 length;
    };

    qsizetype Size() const { return packed_ ? starts_.size() : spans_.size(); }
    // Only where each entry begins is kept.
    bool Packed() const { return packed_; }
    bool Empty() const { return Size() == 0; }
    Span operator[](qsizetype i) const {
        if (!packed_)
            return spans_[i];
        const quint32 start = starts_[i];
        return {start, (i + 1 < starts_.size() ? starts_[i + 1] : end_) - start};
    }

    template <typename List> void Append(const List &added) {
        if (added.isEmpty())
            return;
        if (packed_) {
            quint32 at = starts_.isEmpty() ? quint32(added.front().start) : end_;
            bool follows = true;
            for (const auto &a : added) {
                if (a.start != at) {
                    follows = false;
                    break;
                }
                at = quint32(a.start + a.length);
            }
            if (follows) {
                for (const auto &a : added)
                    starts_.push_back(a.start);
                end_ = at;
                return;
            }
            Unpack();
        }
        for (const auto &a : added)
            spans_.push_back({quint32(a.start), quint32(a.length)});
    }
    void Clear();
    void Squeeze();

private:
    void Unpack();

    bool packed_ = true;
    QList<quint32> starts_;
    quint32 end_ = 0;
    QList<Span> spans_;
};

// The one model of a box: spans into shared characters, no object per
// entry. Completion compares in place, folding case as it goes.
class TNameList : public QAbstractListModel {
public:
    explicit TNameList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Without the base's checks through two virtual calls: views ask for
    // every row.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override {
        return row >= 0 && row < Count() && column == 0 && !parent.isValid() ? createIndex(row, 0)
                                                                             : QModelIndex();
    }
    QVariant data(const QModelIndex &index, int role) const override;

    int Count() const { return int(spans_.Size()); }
    QStringView View(int i) const {
        const Span s = spans_[i];
        return QStringView(text_->chars).mid(s.start, s.length);
    }

    // Text that lies in the characters this list holds (a view of this
    // list's entries or of one sharing them) is not copied again.
    void Append(const std::vector<QStringView> &items);
    void Clear();
    // Gives back the room kept for entries still to come.
    void Squeeze();
    // From now until the next clear this list's entries are kept in the
    // characters of `other`. Only while the list is empty.
    void ShareWith(const TNameList &other);

    // First entry in list order that begins with `needle`, letters compared
    // without regard to case; -1 when none.
    int FindPrefix(QStringView needle) const;

    // The few rows that are widest by the sum of their characters'
    // advances, widest first: what is worth measuring exactly.
    std::vector<int> WidestRows(const QFontMetrics &fm, size_t howMany) const;

private:
    using Span = TSpanList::Span;
    struct Pending {
        quint32 start;
        quint32 length : 31;
        quint32 held : 1; // already among the characters
    };

    // Where the last search left off: for each length of `lastNeedle_`
    // (folded), the first entry that begins with that much of it; -1 none,
    // -2 not searched. An entry that begins with a longer prefix never
    // stands before the first that begins with a shorter one.
    void ForgetSearches() const;
    int ScanFrom(int from, QStringView folded) const;
    mutable QString lastNeedle_;
    mutable std::vector<int> found_;

    std::shared_ptr<TItemText> text_;
    TSpanList spans_;
};

// A character's case fold as completion compares it; surrogate pairs are
// folded as the one character they are. Folding keeps the length.
QString FoldCase(QStringView text);

} // namespace ulv
