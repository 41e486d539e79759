#include "platform/MessageBox.h"

#include "platform/Accessibility.h"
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

std::deque<int> &answers() {
    static std::deque<int> q;
    return q;
}

std::vector<MessageBoxCall> &recorded() {
    static std::vector<MessageBoxCall> v;
    return v;
}

std::function<void(QMessageBox &)> &boxHook() {
    static std::function<void(QMessageBox &)> h;
    return h;
}

// A box without a Cancel button cannot be dismissed: Escape and the close
// box do nothing, as on Windows.
class Box : public QMessageBox {
public:
    explicit Box(bool dismissable) : dismissable_(dismissable) {}

protected:
    void showEvent(QShowEvent *e) override {
#ifdef Q_OS_WIN
        // Qt would centre the client area on its owner's, frames unknown
        // yet: the frame's centre on the owner's frame's instead, as a window
        // manager does, in the one move before the box shows (a second one
        // leaves it unpainted under Wine).
        QWindow *owner = windowHandle() ? windowHandle()->transientParent() : nullptr;
        if (owner && owner->width() > 1 && !testAttribute(Qt::WA_Moved)) {
            setAttribute(Qt::WA_Moved);
            QMessageBox::showEvent(e);
            setAttribute(Qt::WA_Moved, false);
            const QRect frame = frameGeometry();
            move(frame.topLeft() + owner->frameGeometry().center() - frame.center());
            return;
        }
#endif
        QMessageBox::showEvent(e);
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
    bool dismissable_;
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
    if (!answers().empty()) {
        call.result = answers().front();
        answers().pop_front();
    } else {
        call.result = ShowReal(text, caption, flags);
    }
    recorded().push_back(call);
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
    if (boxHook())
        boxHook()(box);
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

void MessageBoxes::setNextAnswer(int id) {
    answers().push_back(id);
}
void MessageBoxes::clearAnswers() {
    answers().clear();
}
const std::vector<MessageBoxCall> &MessageBoxes::calls() {
    return recorded();
}
void MessageBoxes::clearCalls() {
    recorded().clear();
}
void MessageBoxes::setBoxHook(std::function<void(QMessageBox &)> hook) {
    boxHook() = std::move(hook);
}

} // namespace ulv
