// What an X11 window manager must be told about a message box beyond what
// Qt's window flags say, and what the box does when one minimizes it all
// the same. Only the latter happens on other window systems.
#pragma once

class QString;
class QWidget;

namespace ulv {

// Call before the box is first shown. The box gets no minimize or maximize
// button and cannot be resized (a minimized modal box would leave the
// window it blocks with no way back where there is no task list), a close
// button only when `closable`; task lists leave it out, so that the
// program's one entry stays its window's, named by the application title;
// and it stays transient for `owner` (none: for the program as a whole).
// Minimized anyway (openbox keeps the button), the box and `owner` are
// shown again at once and the box is active again.
void PrepareBoxForWindowManager(QWidget *box, QWidget *owner, bool closable);

// Makes `className` (ASCII: the property is Latin-1) the class of every
// window's WM_CLASS, the application's name staying what it is (a screen
// reader names the application by it); the instance stays Qt's: -name,
// RESOURCE_NAME or the program's file name. Call before the first window is
// created. Nothing on other window systems.
void SetWindowClass(const QString &className);

} // namespace ulv
