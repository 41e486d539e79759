#include "platform/Accessibility.h"

#include "platform/Form.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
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

QAccessibleInterface *Factory(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("ulv::TForm") && widget->isWindow())
        return new FormAccessible(widget);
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
