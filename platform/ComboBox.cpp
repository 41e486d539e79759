#include "platform/ComboBox.h"

#include <QAbstractListModel>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <limits>

namespace ulv {

// The entries and their case-folded copies, so that a prefix search over a
// large list is one linear pass of plain comparisons.
class TComboItems : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(items_.size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= items_.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return items_.at(index.row());
        return {};
    }

    void append(const QStringList &items) {
        if (items.isEmpty())
            return;
        const int first = int(items_.size());
        beginInsertRows(QModelIndex(), first, first + int(items.size()) - 1);
        items_ += items;
        folded_.reserve(items_.size());
        for (const QString &s : items)
            folded_.push_back(s.toCaseFolded());
        endInsertRows();
    }
    void clear() {
        beginResetModel();
        items_.clear();
        folded_.clear();
        endResetModel();
    }
    const QString &at(int i) const { return items_.at(i); }
    int findPrefix(const QString &text) const {
        const QString needle = text.toCaseFolded();
        for (int i = 0, n = int(folded_.size()); i < n; ++i)
            if (folded_.at(i).startsWith(needle))
                return i;
        return -1;
    }

private:
    QStringList items_;
    QStringList folded_;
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
    setCurrentIndex(-1);
    state.RestoreTo(edit);
}

void TComboBox::Add(const QString &item) {
    AddItems(QStringList{item});
}

void TComboBox::AddItems(const QStringList &items) {
    QLineEdit *edit = lineEdit();
    const EditState state = EditState::Of(edit);
    const int index = currentIndex();
    const QSignalBlocker block(edit);
    items_->append(items);
    // Qt selects the first entry when rows arrive in an empty box.
    if (currentIndex() != index)
        setCurrentIndex(index);
    state.RestoreTo(edit);
}

int TComboBox::Count() const {
    return items_->rowCount();
}

QString TComboBox::Item(int index) const {
    return items_->at(index);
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

int TComboBox::FindPrefix(const QString &text) const {
    return items_->findPrefix(text);
}

void TComboBox::setItemHeight(int height) {
    itemHeight_ = height;
    if (auto *list = qobject_cast<QListView *>(view()))
        list->reset();
}

void TComboBox::showPopup() {
    // Dropping the list down leaves the field's text, cursor and highlight.
    QLineEdit *edit = lineEdit();
    const EditState state = EditState::Of(edit);
    QComboBox::showPopup();
    const QSignalBlocker block(edit);
    state.RestoreTo(edit);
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
            const QString shown = text + Item(index).mid(text.size());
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
