#include "platform/Accessibility.h"

#include "platform/Form.h"
#include "platform/RowsView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QVariant>

#include <mutex>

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
            str = button()->text().remove(QLatin1Char('&'));
        return str;
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.pressed = button()->isDown();
        st.expandable = true;
        const QWidget *revealed = RevealedOf(button());
        st.expanded = revealed && revealed->isVisibleTo(button()->window());
        st.collapsed = !st.expanded;
        return st;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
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
        const QAbstractItemModel *model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Made when asked for, once: a list may hold a million names.
        if (const auto it = rows_.constFind(index); it != rows_.cend())
            return QAccessible::accessibleInterface(*it);
        auto *row = new RowAccessible(view(), index);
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
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    TRowsView *view() const { return static_cast<TRowsView *>(widget()); }

    mutable QHash<int, QAccessible::Id> rows_;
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
    return nullptr;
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
    std::call_once(once, [] { QAccessible::installFactory(&Factory); });
}

void ExposeForm(TForm *form) {
    InstallAccessibility();
    Renew<FormAccessible>(form);
}

void SetRevealedBy(QWidget *revealed, QAbstractButton *button) {
    InstallAccessibility();
    button->setProperty(RevealedProperty, QVariant::fromValue<QObject *>(revealed));
    new RevealWatcher(revealed, button);
    Renew<RevealButtonAccessible>(button);
}

} // namespace ulv
