#include "platform/ComboBox.h"

#include "platform/EditState.h"
#include "platform/Form.h"
#include "platform/ItemDelegate.h"
#include "platform/NameList.h"
#include "platform/RowsView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

namespace ulv {

TComboBox::TComboBox(QWidget *parent)
    : QComboBox(parent), items_(new TNameList(this)), delegate_(new TItemHeightDelegate(this)) {
    // A list view lays out every row before it shows one.
    auto *rows = new TRowsView(this);
    rows->SetRowHeight(itemHeight_);
    setView(rows);
    setModel(items_);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Completion is ours: Qt's completer neither selects the entry nor
    // scales to large lists.
    setCompleter(nullptr);
    // The boxes have their size by design; never measure every entry.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(0);
    delegate_->SetItemHeight(itemHeight_);
    setItemDelegate(delegate_);
    // Two names that differ in the middle must not look alike: the list is
    // as wide as its widest name up to a bound (PlacePopup), and only a name
    // wider than that is cut, at its end.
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
    const TEditState state = TEditState::Of(edit);
    const QSignalBlocker block(edit);
    items_->Clear();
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
    const TEditState state = TEditState::Of(edit);
    const int index = currentIndex();
    const QSignalBlocker block(edit);
    items_->Append(items);
    popupWidth_ = -1;
    // Qt selects the first entry when rows arrive in an empty box.
    if (currentIndex() != index)
        setCurrentIndex(index);
    state.RestoreTo(edit);
}

int TComboBox::Count() const {
    return items_->Count();
}

QString TComboBox::Item(int index) const {
    return items_->View(index).toString();
}

QStringView TComboBox::ItemView(int index) const {
    return items_->View(index);
}

void TComboBox::ShareTextWith(TComboBox &other) {
    items_->ShareWith(*other.items_);
}

void TComboBox::Squeeze() {
    items_->Squeeze();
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
    return items_->FindPrefix(text);
}

void TComboBox::setItemHeight(int height) {
    itemHeight_ = height;
    delegate_->SetItemHeight(height);
    if (auto *rows = dynamic_cast<TRowsView *>(view()))
        rows->SetRowHeight(height);
}

int TComboBox::PopupWidth() {
    if (popupWidth_ < 0) {
        int widest = 0;
        for (const int row : items_->WidestRows(view()->fontMetrics(), 8))
            widest = std::max(widest, delegate_->OwnWidth(view(), items_->index(row)));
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
    const TEditState state = TEditState::Of(edit);
    QComboBox::showPopup();
    PlacePopup();
    const QSignalBlocker block(edit);
    state.RestoreTo(edit);
}

// Wide enough for the widest entry, up to half the work area of the screen
// it drops down on (never narrower than the box), and on it. The bound keeps
// the list beside the box that asked for it rather than across the screen,
// and grows with the screen: at 1024 px some 40 Chinese characters or 80
// letters, more than the names a register holds; a longer name is cut at
// its end, and its tool tip and the screen reader give it whole.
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
    g.setWidth(avail.isValid() ? std::min(wanted, std::max(g.width(), avail.width() / 2)) : wanted);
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
    const TEditState state = TEditState::Of(edit);
    {
        const QSignalBlocker block(edit);
        setCurrentIndex(index);
        state.RestoreTo(edit);
    }
    SyncPopup();
}

void TComboBox::OnTextEdited(const QString &text) {
    // Typing completes only while the list is closed; with it dropped down
    // the text stays as edited and the list follows it.
    if (typing_ && !text.isEmpty() && !PopupVisible()) {
        const int index = FindPrefix(text);
        if (index >= 0) {
            QLineEdit *edit = lineEdit();
            const TEditState shown = TEditState::Completed(text, ItemView(index), letters_);
            {
                const QSignalBlocker block(edit);
                setCurrentIndex(index);
                shown.RestoreTo(edit);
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
    // By code point: an emoji's two halves are no printing characters.
    for (const char32_t c : e->text().toUcs4())
        if (!QChar::isPrint(c))
            return false;
    return true;
}

void TComboBox::DeliverToEdit(QEvent *e, bool typing) {
    typing_ = typing;
    static_cast<QObject *>(lineEdit())->event(e);
    typing_ = false;
}

void TComboBox::keyPressEvent(QKeyEvent *e) {
    if (IsEnterKey(e) && !PopupVisible()) {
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
            if (IsEnterKey(key) && !PopupVisible()) {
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
