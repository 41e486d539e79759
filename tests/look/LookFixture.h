// What the look tests share: where a message box lands on the X server.
#pragma once

#include <QRect>

#include <functional>

class QWidget;

namespace ulvtest {
class TestDb;
}

namespace looktest {

// The outer rectangle of a top-level window on the server: its client area
// grown by the frame the window manager announced (_NET_FRAME_EXTENTS);
// the client area alone where no window manager runs.
QRect OuterOnServer(QWidget *w);

// Runs `ask`, which must show one real message box, and returns the box's
// outer rectangle on the server once it is mapped and, under a window
// manager (`framed`), framed and settled; the box is then answered. Null
// when the box never got there.
QRect ShownBoxOuter(const std::function<void()> &ask, bool framed);

// The standard error report of a failed first load (the rename window's
// listing fails on `db`, LibDM's database, with no window of the program
// shown), or the question asked over the rename window (`inactive`: over
// the application's main window while no window of the program is active):
// the box's frame is centred on the primary screen's work area, or on the
// window's frame.
void CheckBoxIsCentred(ulvtest::TestDb &db, bool overWindow, bool framed, bool inactive = false);

} // namespace looktest
