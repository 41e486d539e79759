#include "platform/WaitCursor.h"

#include <QApplication>
#include <QWidget>

namespace ulv {

TWaitCursor::TWaitCursor(QWidget *window) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window system's news so far (the box's window gone, the parts it
    // uncovered to be drawn) but no input: a click meanwhile must not start
    // anything while this work is under way; it waits in the queue.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (window && window->isVisible())
        window->repaint(); // drawn and handed to the window system now
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace ulv
