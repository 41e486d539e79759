#include "platform/ComboBox.h"

#include <QAbstractListModel>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <QFontMetrics>
#include <QScreen>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace ulv {

// Characters of many entries back to back; entries are spans into them.
// Only ever appended to, so spans stay valid while any box still uses them.
struct TItemText {
    QString chars;
};

// Where each entry of a box lies in the characters. While each entry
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

    qsizetype size() const { return packed_ ? starts_.size() : spans_.size(); }
    bool empty() const { return size() == 0; }
    Span operator[](qsizetype i) const {
        if (!packed_)
            return spans_[i];
        const quint32 start = starts_[i];
        return {start, (i + 1 < starts_.size() ? starts_[i + 1] : end_) - start};
    }

    template <typename List> void append(const List &added) {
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
            unpack();
        }
        for (const auto &a : added)
            spans_.push_back({quint32(a.start), quint32(a.length)});
    }
    void clear() {
        starts_ = {};
        spans_ = {};
        end_ = 0;
        packed_ = true;
    }
    void squeeze() {
        starts_.squeeze();
        spans_.squeeze();
    }

private:
    void unpack() {
        spans_.reserve(starts_.size() + starts_.size() / 2);
        for (qsizetype i = 0; i < starts_.size(); ++i)
            spans_.push_back((*this)[i]);
        starts_ = {};
        packed_ = false;
    }

    bool packed_ = true;
    QList<quint32> starts_;
    quint32 end_ = 0;
    QList<Span> spans_;
};

// The one model of a box: spans into shared characters, no object per
// entry. Completion compares in place, folding case as it goes.
class TComboItems : public QAbstractListModel {
public:
    explicit TComboItems(QObject *parent)
        : QAbstractListModel(parent), text_(std::make_shared<TItemText>()) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : count();
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= count())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return view(index.row()).toString();
        return {};
    }

    int count() const { return int(spans_.size()); }
    QStringView view(int i) const {
        const Span s = spans_[i];
        return QStringView(text_->chars).mid(s.start, s.length);
    }

    void append(const std::vector<QStringView> &items) {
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
    void clear() {
        beginResetModel();
        spans_.clear();
        if (text_.use_count() == 1)
            text_->chars = QString();
        else
            text_ = std::make_shared<TItemText>();
        endResetModel();
    }
    void squeeze() {
        spans_.squeeze();
        text_->chars.squeeze();
    }
    void shareWith(const TComboItems &other) {
        if (!spans_.empty())
            return;
        text_ = other.text_;
    }

    int findPrefix(QStringView needle) const {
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

    // The few rows that are widest by the sum of their characters'
    // advances, widest first: what is worth measuring exactly.
    std::vector<int> widestRows(const QFontMetrics &fm, size_t howMany) const {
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
                    a = quint16(std::clamp(fm.horizontalAdvance(chars[s.start + k]), 0, 0xfffe) +
                                1);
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

private:
    using Span = TSpanList::Span;
    struct Pending {
        quint32 start;
        quint32 length : 31;
        quint32 held : 1; // already among the characters
    };

    std::shared_ptr<TItemText> text_;
    TSpanList spans_;
};

namespace {

// Rows of one fixed height; with uniform item sizes the view asks once.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit TItemHeightDelegate(TComboBox *combo) : QStyledItemDelegate(combo), combo_(combo) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(combo_->itemHeight());
        return s;
    }
    // The row's own width, as the view would draw it.
    int OwnWidth(const QAbstractItemView *view, const QModelIndex &index) const {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();
        option.fontMetrics = view->fontMetrics();
        option.features |= QStyleOptionViewItem::HasDisplay;
        return QStyledItemDelegate::sizeHint(option, index).width();
    }

private:
    TComboBox *combo_;
};

struct EditState {
    QString text;
    int cursor = 0;
    int selStart = -1;
    int selLength = 0;

    static EditState Of(const QLineEdit *e) {
        return {e->text(), e->cursorPosition(), e->selectionStart(), e->selectionLength()};
    }
    void RestoreTo(QLineEdit *e) const {
        if (e->text() != text)
            e->setText(text);
        if (selStart >= 0 && selLength > 0) {
            // Keep the cursor at the end where it was.
            if (cursor == selStart)
                e->setSelection(selStart + selLength, -selLength);
            else
                e->setSelection(selStart, selLength);
        } else {
            e->setCursorPosition(cursor);
        }
    }
};

} // namespace

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent), items_(new TComboItems(this)) {
    setModel(items_);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Completion is ours: Qt's completer neither selects the entry nor
    // scales to large lists.
    setCompleter(nullptr);
    // The boxes have their size by design; never measure every entry.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(0);
    setItemDelegate(new TItemHeightDelegate(this));
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setUniformItemSizes(true);
    // Two names that differ in the middle must not look alike: the list is
    // as wide as its widest name, and only a name wider than the screen is
    // cut, at its end.
    view()->setTextElideMode(Qt::ElideRight);
    view()->installEventFilter(this);

    QLineEdit *edit = lineEdit();
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->installEventFilter(this);
    // Qt selects an exactly matching entry when the field loses focus and
    // may insert the text on Enter; here an edit leaves the selection as
    // the edit rules made it.
    disconnect(edit, SIGNAL(editingFinished()), this, SLOT(_q_editingFinished()));
    disconnect(edit, SIGNAL(returnPressed()), this, SLOT(_q_returnPressed()));
    connect(edit, &QLineEdit::textEdited, this, &TComboBox::OnTextEdited);
}

TComboBox::~TComboBox() = default;

void TComboBox::Clear() {
    QLineEdit *edit = lineEdit();
    const EditState state = EditState::Of(edit);
    const QSignalBlocker block(edit);
    items_->clear();
    popupWidth_ = -1;
    setCurrentIndex(-1);
    state.RestoreTo(edit);
}

void TComboBox::Add(const QString &item) {
    AddViews(std::vector<QStringView>{item});
}

void TComboBox::AddItems(const QStringList &items) {
    AddViews(std::vector<QStringView>(items.begin(), items.end()));
}

void TComboBox::AddViews(const std::vector<QStringView> &items) {
    QLineEdit *edit = lineEdit();
    const EditState state = EditState::Of(edit);
    const int index = currentIndex();
    const QSignalBlocker block(edit);
    items_->append(items);
    popupWidth_ = -1;
    // Qt selects the first entry when rows arrive in an empty box.
    if (currentIndex() != index)
        setCurrentIndex(index);
    state.RestoreTo(edit);
}

int TComboBox::Count() const {
    return items_->count();
}

QString TComboBox::Item(int index) const {
    return items_->view(index).toString();
}

QStringView TComboBox::ItemView(int index) const {
    return items_->view(index);
}

void TComboBox::ShareTextWith(TComboBox &other) {
    items_->shareWith(*other.items_);
}

void TComboBox::Squeeze() {
    items_->squeeze();
}

void TComboBox::SetItemIndex(int index) {
    if (index < 0 || index >= Count())
        index = -1;
    setCurrentIndex(index);
    // Also when the index was already selected but the text was edited.
    lineEdit()->setText(index >= 0 ? Item(index) : QString());
    SyncPopup();
}

QString TComboBox::Text() const {
    return lineEdit()->text();
}

int TComboBox::FindPrefix(QStringView text) const {
    return items_->findPrefix(text);
}

void TComboBox::setItemHeight(int height) {
    itemHeight_ = height;
    if (auto *list = qobject_cast<QListView *>(view()))
        list->reset();
}

int TComboBox::PopupWidth() {
    if (popupWidth_ < 0) {
        auto *delegate = static_cast<TItemHeightDelegate *>(itemDelegate());
        int widest = 0;
        for (const int row : items_->widestRows(view()->fontMetrics(), 8))
            widest = std::max(widest, delegate->OwnWidth(view(), items_->index(row)));
        popupWidth_ = widest;
    }
    return popupWidth_;
}

void TComboBox::changeEvent(QEvent *e) {
    // The names' width is measured in the list's font and style.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        popupWidth_ = -1;
    QComboBox::changeEvent(e);
}

void TComboBox::showPopup() {
    // Dropping the list down leaves the field's text, cursor and highlight.
    QLineEdit *edit = lineEdit();
    const EditState state = EditState::Of(edit);
    QComboBox::showPopup();
    PlacePopup();
    const QSignalBlocker block(edit);
    state.RestoreTo(edit);
}

// Wide enough for the widest entry, up to the screen's width, and on it.
void TComboBox::PlacePopup() {
    QWidget *popup = view()->parentWidget();
    if (!popup || !popup->isWindow())
        return;
    QScreen *screen = popup->screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    QRect g = popup->geometry();
    const int rows = view()->viewport()->width();
    const int wanted = g.width() - rows + PopupWidth();
    if (wanted <= g.width())
        return;
    g.setWidth(avail.isValid() ? std::min(wanted, avail.width()) : wanted);
    if (avail.isValid()) {
        if (g.right() > avail.right())
            g.moveRight(avail.right());
        if (g.left() < avail.left())
            g.moveLeft(avail.left());
    }
    popup->setGeometry(g);
}

bool TComboBox::PopupVisible() const {
    return view()->isVisible();
}

void TComboBox::SyncPopup() {
    if (!PopupVisible())
        return;
    const int index = currentIndex();
    if (index >= 0) {
        const QModelIndex mi = items_->index(index);
        view()->setCurrentIndex(mi);
        view()->scrollTo(mi);
    } else {
        view()->clearSelection();
        view()->setCurrentIndex(QModelIndex());
    }
}

void TComboBox::SelectKeepingText(int index) {
    QLineEdit *edit = lineEdit();
    const EditState state = EditState::Of(edit);
    {
        const QSignalBlocker block(edit);
        setCurrentIndex(index);
        state.RestoreTo(edit);
    }
    SyncPopup();
}

void TComboBox::OnTextEdited(const QString &text) {
    if (typing_ && !text.isEmpty()) {
        const int index = FindPrefix(text);
        if (index >= 0) {
            QLineEdit *edit = lineEdit();
            // The entry's own letters, also for the part typed: what the box
            // shows is what a case-sensitive engine is asked to match.
            // Folding keeps lengths, so the typed part ends where it did.
            const QString shown = Item(index);
            {
                const QSignalBlocker block(edit);
                setCurrentIndex(index);
                edit->setText(shown);
                // The added part highlighted, so that the next key replaces it.
                edit->setSelection(int(text.size()), int(shown.size() - text.size()));
            }
            SyncPopup();
            return;
        }
    }
    SelectKeepingText(PopupVisible() ? FindPrefix(text) : -1);
}

bool TComboBox::IsTyping(const QKeyEvent *e) const {
    if (e->text().isEmpty() ||
        (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    for (const QChar c : e->text())
        if (!c.isPrint())
            return false;
    return true;
}

void TComboBox::DeliverToEdit(QEvent *e, bool typing) {
    typing_ = typing;
    static_cast<QObject *>(lineEdit())->event(e);
    typing_ = false;
}

void TComboBox::keyPressEvent(QKeyEvent *e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !PopupVisible()) {
        e->ignore();
        return;
    }
    typing_ = IsTyping(e);
    QComboBox::keyPressEvent(e);
    typing_ = false;
}

void TComboBox::inputMethodEvent(QInputMethodEvent *e) {
    typing_ = !e->commitString().isEmpty();
    QComboBox::inputMethodEvent(e);
    typing_ = false;
}

bool TComboBox::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == lineEdit()) {
            // Keys sent to the field itself rather than through the box.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !PopupVisible()) {
                key->ignore();
                return true;
            }
            if (IsTyping(key)) {
                DeliverToEdit(key, true);
                return true;
            }
            return false;
        }
        if (watched == view() && PopupVisible()) {
            // With the list dropped down, editing keys still edit the text.
            const bool typing = IsTyping(key);
            if (typing || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
                DeliverToEdit(key, typing);
                return true;
            }
            // Moving through the dropped-down list chooses as it goes: the
            // field shows the entry the arrow keys reach.
            if (!(key->modifiers() & Qt::AltModifier) && Count() > 0) {
                const int page = qMax(1, maxVisibleItems() - 1);
                const int row = currentIndex();
                int to = -2;
                switch (key->key()) {
                case Qt::Key_Down:
                    to = row + 1;
                    break;
                case Qt::Key_Up:
                    to = row < 0 ? 0 : row - 1;
                    break;
                case Qt::Key_PageDown:
                    to = row + page;
                    break;
                case Qt::Key_PageUp:
                    to = row - page;
                    break;
                case Qt::Key_Home:
                    to = 0;
                    break;
                case Qt::Key_End:
                    to = Count() - 1;
                    break;
                default:
                    break;
                }
                if (to != -2) {
                    SetItemIndex(qBound(0, to, Count() - 1));
                    return true;
                }
            }
        }
    }
    if (event->type() == QEvent::InputMethod && watched == lineEdit()) {
        DeliverToEdit(event, !static_cast<QInputMethodEvent *>(event)->commitString().isEmpty());
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

} // namespace ulv
