#include "platform/Accessibility.h"

#include "platform/AccessibleEdit.h"
#include "platform/ComboBox.h"
#include "platform/Form.h"
#include "platform/RowsView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QVariant>

#include <mutex>

#ifdef ULVANE_ATSPI
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#endif

namespace ulv {

namespace {

constexpr char RevealedProperty[] = "ulvRevealed";

QWidget *RevealedOf(const QObject *button) {
    return qobject_cast<QWidget *>(button->property(RevealedProperty).value<QObject *>());
}

// Qt exposes a plain top-level widget as a filler, which screen readers
// neither announce as a window nor read the description of when it opens.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget *form) : QAccessibleWidget(form) {}

    QAccessible::Role role() const override {
        // The frame the design asks for decides: a dialog frame is a
        // dialog, the borderless splash a window.
        return widget()->windowFlags().testFlag(Qt::FramelessWindowHint) ? QAccessible::Window
                                                                         : QAccessible::Dialog;
    }
};

// A push button that reveals a part of its window. Qt's own button
// interface knows no expanded state, so this one stands in for it whole.
class RevealButtonAccessible : public QAccessibleWidget {
public:
    explicit RevealButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text t) const override {
        QString str = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && str.isEmpty())
            str = Button()->text().remove(QLatin1Char('&'));
        return str;
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.pressed = Button()->isDown();
        st.expandable = true;
        const QWidget *revealed = RevealedOf(Button());
        st.expanded = revealed && revealed->isVisibleTo(Button()->window());
        st.collapsed = !st.expanded;
        return st;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Button()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override {
        if (name == pressAction() && Button()->isEnabled())
            Button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton *Button() const { return static_cast<QAbstractButton *>(widget()); }
};

// One entry of a name box's dropped-down list, known by its row: the view
// draws rows without a widget or an index of their own.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(TRowsView *view, int row) : view_(view), row_(row) {}

    bool isValid() const override {
        return view_ && view_->model() && row_ < view_->model()->rowCount(view_->rootIndex());
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        // The list's own text where the model gives none for the reader.
        const QModelIndex index = Index();
        const QString told = index.data(Qt::AccessibleTextRole).toString();
        return told.isEmpty() ? index.data(Qt::DisplayRole).toString() : told;
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = view_->visualRect(Index());
        return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }

    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        st.selectable = true;
        st.focusable = true;
        const QModelIndex index = Index();
        st.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index);
        st.focused = view_->currentIndex() == index && view_->hasFocus();
        st.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index));
        st.invisible = st.offscreen;
        return st;
    }

private:
    QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<TRowsView> view_;
    int row_;
};

// Qt has interfaces for its own item views only; without this one a screen
// reader finds no entries in a name box's list.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(TRowsView *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowsAccessible() override {
        for (const QAccessible::Id id : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QAbstractItemModel *model = View()->model();
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }

    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Made when asked for, once: a list may hold a million names.
        if (const auto it = rows_.constFind(index); it != rows_.cend())
            return QAccessible::accessibleInterface(*it);
        auto *row = new RowAccessible(View(), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
            if (it.value() == id)
                return it.key();
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    TRowsView *View() const { return static_cast<TRowsView *>(widget()); }

    mutable QHash<int, QAccessible::Id> rows_;
};

// What a name box's current entry is read as: the entry's accessible text
// (a blank entry, blanks around a name) while the field shows the entry,
// else what the field shows.
QString SpokenText(const TComboBox *box) {
    const QString shown = box->Text();
    const int index = box->currentIndex();
    if (index < 0 || shown != box->itemText(index))
        return shown;
    const QString told = box->itemData(index, Qt::AccessibleTextRole).toString();
    return told.isEmpty() ? shown : told;
}

#ifdef Q_OS_UNIX
// The box whose field `edit` is; null for any other field, and while the
// box is destroyed.
TComboBox *BoxOf(const QLineEdit *edit) {
    auto *box = edit ? qobject_cast<TComboBox *>(edit->parentWidget()) : nullptr;
    return box && box->lineEdit() == edit ? box : nullptr;
}

// What the entry the box's field shows is read as beyond the field's text:
// a blank entry whole, a name with blanks around it by its blanks alone;
// empty while the field shows a plain name, or text of no entry. A screen
// reader speaks what is inserted into the field: nothing to hear for a
// blank entry, and the name without its blanks.
QString BlankReading(const TComboBox *box) {
    const QString shown = box->Text();
    const int index = box->currentIndex();
    if (index < 0 || shown != box->itemText(index))
        return {};
    const QString reading = box->itemData(index, Qt::AccessibleTextRole).toString();
    const QString name = shown.trimmed();
    if (name.isEmpty() || reading.isEmpty())
        return reading;
    // Read as the name with its blanks in brackets after it.
    return reading.mid(name.size() + 1, reading.size() - name.size() - 2);
}
#endif

// Qt's combo box interface, but for what the current entry is read as and
// the key that opens the list: Down moves to the next entry here.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(TComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    int childCount() const override { return Box()->lineEdit() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Box()->view());
        if (index == 1 && Box()->lineEdit())
            return QAccessible::queryAccessibleInterface(Box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child)
            return -1;
        if (child->object() == Box()->view())
            return 0;
        return Box()->lineEdit() && child->object() == Box()->lineEdit() ? 1 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        QLineEdit *edit = Box()->lineEdit();
        if (edit && edit->rect().contains(edit->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }
    // The box is its field's focus proxy; the field is what has the focus.
    QAccessibleInterface *focusChild() const override {
        return Box()->lineEdit() ? child(1) : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        QString str;
        switch (t) {
        case QAccessible::Name:
#ifdef Q_OS_UNIX
            // AT-SPI: the name is the current entry, the label a relation.
            str = SpokenText(Box());
#endif
            break;
        case QAccessible::Value:
            str = Box()->Text();
            break;
#ifdef Q_OS_UNIX
        case QAccessible::Description:
            // Describes a blank entry shown, as its field does.
            str = BlankReading(Box());
            break;
#endif
        case QAccessible::Accelerator:
            str = OpenKey();
            break;
        default:
            break;
        }
        if (str.isEmpty())
            str = QAccessibleWidget::text(t);
        return str;
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.expandable = true;
        st.expanded = Box()->view()->isVisible();
        st.collapsed = !st.expanded;
        return st;
    }

    QStringList actionNames() const override {
        return {showMenuAction(), pressAction()};
    }
    QString localizedActionDescription(const QString &name) const override {
        return name == showMenuAction() || name == pressAction()
                   ? QComboBox::tr("Open the combo box selection popup")
                   : QString();
    }
    void doAction(const QString &name) override {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (Box()->view()->isVisible())
            Box()->hidePopup();
        else
            Box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &name) const override {
        return name == showMenuAction() ? QStringList{OpenKey()} : QStringList{};
    }

private:
    TComboBox *Box() const {
        return static_cast<TComboBox *>(widget());
    }
    static QString OpenKey() {
        return QKeySequence(Qt::AltModifier | Qt::Key_Down).toString(QKeySequence::NativeText);
    }
};

// Qt announces every message box as an alert, which screen readers speak
// as a warning; a question is a dialog whose description is the question.
class MessageBoxAccessible : public QAccessibleWidget {
public:
    explicit MessageBoxAccessible(QMessageBox *box)
        : QAccessibleWidget(box, QAccessible::AlertMessage) {}

    QAccessible::Role role() const override {
        return IsQuestion() ? QAccessible::Dialog : QAccessible::AlertMessage;
    }

    QString text(QAccessible::Text t) const override {
        QString str;
        switch (t) {
        case QAccessible::Name:
            str = QAccessibleWidget::text(t);
            if (str.isEmpty())
                str = Box()->text();
            break;
        case QAccessible::Description:
            str = Box()->accessibleDescription();
            if (str.isEmpty() && IsQuestion())
                str = Box()->text();
            break;
        case QAccessible::Value:
            str = Box()->text();
            break;
        case QAccessible::Help:
            str = Box()->informativeText();
            break;
        default:
            break;
        }
        return str;
    }

private:
    QMessageBox *Box() const { return static_cast<QMessageBox *>(widget()); }
    bool IsQuestion() const { return Box()->icon() == QMessageBox::Question; }
};

QAccessibleInterface *Factory(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("ulv::TForm") && widget->isWindow())
        return new FormAccessible(widget);
    if (auto *rows = dynamic_cast<TRowsView *>(widget))
        return new RowsAccessible(rows);
    if (auto *button = qobject_cast<QAbstractButton *>(object); button && RevealedOf(button))
        return new RevealButtonAccessible(button);
    if (auto *box = qobject_cast<TComboBox *>(object))
        return new ComboAccessible(box);
    if (className == QLatin1String("QLineEdit")) {
#ifdef Q_OS_UNIX
        // A box's field showing a blank entry is described by what the
        // entry is read as, the field having nothing to read. Asked each
        // time: a box makes the interface of its field before the field is
        // its own.
        return NewLineEditAccessible(static_cast<QLineEdit *>(widget), [](const QLineEdit *edit) {
            const TComboBox *box = BoxOf(edit);
            return box ? BlankReading(box) : QString();
        });
#else
        return NewLineEditAccessible(static_cast<QLineEdit *>(widget));
#endif
    }
    if (className == QLatin1String("QMessageBox"))
        return new MessageBoxAccessible(static_cast<QMessageBox *>(widget));
    return nullptr;
}

#ifdef ULVANE_ATSPI
// An object on the AT-SPI bus: the connection's name and the object's path.
struct AtSpiObject {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &arg, const AtSpiObject &o) {
    arg.beginStructure();
    arg << o.service << o.path;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, AtSpiObject &o) {
    arg.beginStructure();
    arg >> o.service >> o.path;
    arg.endStructure();
    return arg;
}

} // namespace
} // namespace ulv
Q_DECLARE_METATYPE(ulv::AtSpiObject)
namespace ulv {
namespace {

// Qt 6.4's AT-SPI bridge sends no state change but checked, active and
// enabled, and a description change without the new text, which is what
// screen readers speak: such events are sent here as the bridge sends the
// others, on its connection (named "a11y"), from the object's path.
void SendEvent(QAccessibleInterface *iface, const QString &type, const QString &detail, int detail1,
               const QVariant &data) {
    const QDBusConnection bus(QStringLiteral("a11y"));
    if (!iface || !bus.isConnected())
        return;
    static const QMetaType registered = qDBusRegisterMetaType<AtSpiObject>();
    Q_UNUSED(registered);
    const QString prefix = QStringLiteral("/org/a11y/atspi/accessible/");
    const QString path = prefix + QString::number(QAccessible::uniqueId(iface));
    // A state change carries the object itself.
    const QVariant carried =
        data.isValid() ? data
                       : QVariant::fromValue(AtSpiObject{bus.baseService(), QDBusObjectPath(path)});
    const AtSpiObject app{bus.baseService(), QDBusObjectPath(prefix + QStringLiteral("root"))};
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), type);
    signal << detail << detail1 << 0 << QVariant::fromValue(QDBusVariant(carried))
           << QVariant::fromValue(app);
    bus.send(signal);
}

void SendExpanded(QAccessibleInterface *iface) {
    if (!iface)
        return;
    // Collapsed too, before: a client that keeps the states it was told
    // of would otherwise hold both.
    const bool expanded = iface->state().expanded;
    for (const auto &[state, on] : {std::pair(QStringLiteral("collapsed"), !expanded),
                                    std::pair(QStringLiteral("expanded"), expanded)})
        SendEvent(iface, QStringLiteral("StateChanged"), state, int(on), QVariant());
}

void SendDescription(QAccessibleInterface *iface) {
    if (iface)
        SendEvent(iface, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"),
                  0, iface->text(QAccessible::Description));
}

constexpr char ToldBlankProperty[] = "ulvToldBlank";

// Orca 43 ignores a box's name changes and speaks what is inserted into its
// field, where a blank entry inserts nothing. It speaks a description
// change of what it follows: the box from the focus's arrival, the field
// once the field's text has changed. Both are told as a blank entry shown
// comes or goes, so it is heard once either way; a name changes neither.
void TellBlank(TComboBox *box) {
    const QString reading = BlankReading(box);
    // Two names with the same blanks are told each; plain names never.
    const QString told =
        reading.isEmpty() ? QString() : QString::number(box->currentIndex()) + u'\n' + reading;
    if (box->property(ToldBlankProperty).toString() == told)
        return;
    box->setProperty(ToldBlankProperty, told);
    if (box->lineEdit())
        SendDescription(QAccessible::queryAccessibleInterface(box->lineEdit()));
    SendDescription(QAccessible::queryAccessibleInterface(box));
}
#endif

QAccessible::UpdateHandler chainedHandler = nullptr;
void OnUpdate(QAccessibleEvent *event);

void Pass(QAccessibleEvent *event) {
    if (chainedHandler) {
        chainedHandler(event);
        return;
    }
    // Qt hands an event to the platform's bridge only while no handler is
    // installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&OnUpdate);
}

// A masked field's text events carry what the field shows, never the
// characters typed or deleted.
bool PassMasked(QLineEdit *edit, QAccessibleEvent *event) {
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent masked(edit, e->changePosition(),
                                          ShownText(edit, e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        Pass(&masked);
        return true;
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent masked(edit, e->changePosition(),
                                          ShownText(edit, e->textRemoved()));
        masked.setCursorPosition(e->cursorPosition());
        Pass(&masked);
        return true;
    }
    case QAccessible::TextUpdated: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent masked(edit, e->changePosition(),
                                          ShownText(edit, e->textRemoved()),
                                          ShownText(edit, e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        Pass(&masked);
        return true;
    }
    default:
        return false;
    }
}

void OnUpdate(QAccessibleEvent *event) {
    QObject *object = event->object();
    if (auto *edit = qobject_cast<QLineEdit *>(object); edit && IsMasked(edit)) {
        if (PassMasked(edit, event))
            return;
    }
    if (auto *box = qobject_cast<TComboBox *>(object);
        box && event->type() == QAccessible::ValueChanged) {
        // What the entry is read as, also where a client takes the event's
        // value (UI Automation) rather than the box's name (AT-SPI).
        QAccessibleValueChangeEvent told(box, SpokenText(box));
        Pass(&told);
#ifdef ULVANE_ATSPI
        TellBlank(box);
#endif
        return;
    }
    if (auto *rows = dynamic_cast<TRowsView *>(object);
        rows && event->type() == QAccessible::Focus && event->child() < 0 &&
        rows->currentIndex().isValid()) {
        // The list taking the focus as it drops down: the row it stands on
        // is what a screen reader reads.
        QAccessibleEvent row(rows, QAccessible::Focus);
        row.setChild(rows->currentIndex().row());
        Pass(&row);
        return;
    }
    Pass(event);
#ifdef ULVANE_ATSPI
    // The field's text changing may show or leave a blank entry without
    // the box's entry changing.
    if (const QAccessible::Event type = event->type(); type == QAccessible::TextInserted ||
                                                       type == QAccessible::TextRemoved ||
                                                       type == QAccessible::TextUpdated) {
        if (TComboBox *box = BoxOf(qobject_cast<QLineEdit *>(object)))
            TellBlank(box);
    }
    if (event->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().expanded)
        SendExpanded(event->accessibleInterface());
#endif
}

// Sends the button's expanded state whenever what it reveals shows or
// hides; owned by the revealed widget.
class RevealWatcher : public QObject {
public:
    RevealWatcher(QWidget *revealed, QAbstractButton *button) : QObject(revealed), button_(button) {
        revealed->installEventFilter(this);
    }
    ~RevealWatcher() override {
        if (button_)
            button_->setProperty(RevealedProperty, QVariant());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (button_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide)) {
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(button_, changed);
            QAccessible::updateAccessibility(&event);
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QPointer<QAbstractButton> button_;
};

// An interface made before ours could serve (while a screen reader listens,
// Qt makes them as the design is built) is dropped, so that the next
// request gets ours.
template <class Ours> void Renew(QObject *object) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (iface && !dynamic_cast<Ours *>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

void InstallAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] {
        QAccessible::installFactory(&Factory);
        chainedHandler = QAccessible::installUpdateHandler(&OnUpdate);
    });
}

void ExposeForm(TForm *form) {
    InstallAccessibility();
    Renew<FormAccessible>(form);
}

void ExposeMessageBox(QMessageBox *box) {
    InstallAccessibility();
    Renew<MessageBoxAccessible>(box);
}

void SetRevealedBy(QWidget *revealed, QAbstractButton *button) {
    InstallAccessibility();
    button->setProperty(RevealedProperty, QVariant::fromValue<QObject *>(revealed));
    new RevealWatcher(revealed, button);
    Renew<RevealButtonAccessible>(button);
}

} // namespace ulv
