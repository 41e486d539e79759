#include "platform/MessageBox.h"

#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/TaskBar.h"
#include "platform/X11Hints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QWindow>
#include <QtMath>

#include <deque>

namespace ulv {

namespace {

std::deque<int> &Answers() {
    static std::deque<int> q;
    return q;
}

std::vector<MessageBoxCall> &Recorded() {
    static std::vector<MessageBoxCall> v;
    return v;
}

std::function<void(QMessageBox &)> &BoxHook() {
    static std::function<void(QMessageBox &)> h;
    return h;
}

// The program's visible window a box is asked over: the one it is owned by,
// the active one, or the main window; none when no window of the program is
// shown (the application window of TaskBar, one pixel off the screen, is
// none).
QWindow *OwnerShown(const QWidget *box) {
    const auto shown = [box](QWindow *w) {
        return w && w != box->windowHandle() && w->isVisible() && w->width() > 1 && w->height() > 1
                   ? w
                   : nullptr;
    };
    if (QWindow *owner =
            shown(box->windowHandle() ? box->windowHandle()->transientParent() : nullptr))
        return owner;
    const QWidget *active = QApplication::activeWindow();
    if (active && active != box && active->isVisible())
        return shown(active->windowHandle());
    // Shown while another program is active: over the program's window.
    const QWidget *main = Application ? Application->MainForm() : nullptr;
    return main && main->isVisible() ? shown(main->windowHandle()) : nullptr;
}

// A box without a Cancel button cannot be dismissed: Escape and the close
// box do nothing, as on Windows. A box is placed by its frame: centred over
// the frame of the window it is asked over, or, with no window of the
// program shown, on the screen the program's windows open on; on that
// screen's work area either way.
class Box : public QMessageBox {
public:
    explicit Box(bool dismissable) : dismissable_(dismissable) {}

protected:
    void showEvent(QShowEvent *e) override {
        if (e->spontaneous() || testAttribute(Qt::WA_Moved)) {
            QMessageBox::showEvent(e);
            return;
        }
        // Qt would centre the client area, a title bar too high, and over the
        // application window at (-100, 0) when no window is shown.
        setAttribute(Qt::WA_Moved);
        QMessageBox::showEvent(e);
        setAttribute(Qt::WA_Moved, false);
        // Its size is settled now. The native window was made early, at
        // Qt's default size, and the server may still report that size
        // while the frame arrives: placing by it would put the box at the
        // screen's corner.
        size_ = size();
        Place();
#ifndef Q_OS_WIN
        // An X11 window manager tells the frame only after mapping. (On
        // Windows the frame is known now, and a second move leaves the box
        // unpainted under Wine.)
        if (windowHandle())
            windowHandle()->installEventFilter(this);
#endif
    }
    bool eventFilter(QObject *watched, QEvent *e) override {
        // Placed again once the frame is known, or turns out to be another
        // than the one it was placed by; a move by the operator leaves the
        // frame as it is and is never undone.
        if (watched == windowHandle() &&
            (e->type() == QEvent::Expose || e->type() == QEvent::Move ||
             e->type() == QEvent::Resize)) {
            const QMargins m = windowHandle()->frameMargins();
            if (!m.isNull() && m != placedBy_)
                Place();
        }
        return QMessageBox::eventFilter(watched, e);
    }
    void keyPressEvent(QKeyEvent *e) override {
        if (!dismissable_ && e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override {
        if (!dismissable_) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    void Place() {
        QWindow *owner = OwnerShown(this);
        QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QRect over = owner ? owner->frameGeometry() : area;
        const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        placedBy_ = m;
        const QSize outer = size_.grownBy(m);
        QPoint frame(over.x() + (over.width() - outer.width()) / 2,
                     over.y() + (over.height() - outer.height()) / 2);
        frame.setX(
            qBound(area.left(), frame.x(), qMax(area.left(), area.right() + 1 - outer.width())));
        frame.setY(
            qBound(area.top(), frame.y(), qMax(area.top(), area.bottom() + 1 - outer.height())));
        // The client area is placed, by the margins just asked: move() would
        // place the frame by the widget's own copy of them, which may be none.
        setGeometry(QRect(frame + QPoint(m.left(), m.top()), size_));
    }

    bool dismissable_;
    QMargins placedBy_; // the frame the box was last placed by
    QSize size_;        // the box's own size, as it was shown
};

// The height of `text` laid out `width` wide as the view below wraps it: at
// blanks where it can, anywhere where a word is wider than the line.
int WrappedHeight(const QFont &font, QString text, int width) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return qCeil(height);
}

// A text too long for the screen (a name of thousands of characters) would
// make the box taller than the screen and push its buttons off it: such a
// text is shown in a read-only view of at most two thirds of the screen's
// height, wrapped anywhere and scrolled, so that all of it can be read and
// the buttons stay on the screen. Shorter texts keep the box's own label.
void FitTextOnScreen(QMessageBox &box, const QString &text) {
    QScreen *screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen()
                                                   : QGuiApplication::primaryScreen();
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!screen || !label || !grid)
        return;
    const QRect area = screen->availableGeometry();
    const int width = qMin(500, area.width() / 2);
    const int maxHeight = area.height() * 2 / 3;
    const QFontMetrics fm(label->font());
    // Measured as the label wraps, at blanks only: a word wider than the
    // box (a long name without blanks) would be cut there.
    const QRect needed = fm.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text);
    if (needed.height() <= maxHeight && needed.width() <= width)
        return;

    auto *view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("ulv_msgbox_text"));
    view->setPlainText(text);
    view->setReadOnly(true);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(label->font());
    // Reads like the label it stands in for: the box's background.
    view->viewport()->setAutoFillBackground(false);
    view->setBackgroundRole(QPalette::Window);
    // As high as the text wraps in it, with a line to spare, up to the limit.
    const int margin = int(view->document()->documentMargin());
    const int wrapped =
        WrappedHeight(label->font(), text, width - 2 * margin) + fm.lineSpacing() + 2 * margin;
    view->setFixedSize(width + view->verticalScrollBar()->sizeHint().width(),
                       qMin(maxHeight, wrapped));
    // The layout hands back the label's item, ours to delete.
    delete grid->replaceWidget(label, view);
    label->hide();
}

} // namespace

int MessageBoxes::Show(const QString &text, const QString &caption, unsigned flags) {
    MessageBoxCall call{text, caption, flags, 0};
    if (!Answers().empty()) {
        call.result = Answers().front();
        Answers().pop_front();
    } else {
        call.result = ShowReal(text, caption, flags);
    }
    Recorded().push_back(call);
    return call.result;
}

int MessageBoxes::ShowReal(const QString &text, const QString &caption, unsigned flags) {
    const bool yesNo = (flags & MB_TYPEMASK) == MB_YESNO;
    Box box(!yesNo);
    box.setWindowTitle(caption);
    // Names and engine texts are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (flags & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
    }
    ExposeMessageBox(&box);
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
    if (yesNo) {
        first = box.addButton(QMessageBox::Yes);
        second = box.addButton(QMessageBox::No);
        box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                           ~Qt::WindowCloseButtonHint);
    } else {
        first = box.addButton(QMessageBox::Ok);
        box.setEscapeButton(first);
    }
    box.setDefaultButton((flags & MB_DEFBUTTON2) && second ? second : first);
    // Modal for the whole program; on Windows owned by the asking window,
    // so that it has no task-bar button of its own and stands over it.
    box.setWindowModality(Qt::ApplicationModal);
    OwnByApplicationWindow(&box);
    PrepareBoxForWindowManager(&box, QApplication::activeWindow(), !yesNo);
    // Once the icon is set: setting it lays the box out anew.
    FitTextOnScreen(box, text);
    if (BoxHook())
        BoxHook()(box);
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const QPointer<QWidget> previousFocus = QApplication::focusWidget();
    const int r = box.exec();
    if (previous) {
        previous->activateWindow();
        if (previousFocus)
            previousFocus->setFocus();
    }
    switch (r) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

void MessageBoxes::SetNextAnswer(int id) {
    Answers().push_back(id);
}
void MessageBoxes::ClearAnswers() {
    Answers().clear();
}
const std::vector<MessageBoxCall> &MessageBoxes::Calls() {
    return Recorded();
}
void MessageBoxes::ClearCalls() {
    Recorded().clear();
}
void MessageBoxes::SetBoxHook(std::function<void(QMessageBox &)> hook) {
    BoxHook() = std::move(hook);
}

} // namespace ulv
