// The program's one task-bar button on Windows, as the operators know it: a
// hidden application window titled with the application title owns every
// window of the program, and Windows gives owned windows no button of their
// own, so the button reads the title whatever the window's caption. Clicking
// it brings back the window last active; minimizing it hides them all.
// Elsewhere the window system names the windows itself (see TForm).
#pragma once

class QWidget;
class QString;

namespace ulv {

// Makes `window` (a top-level window about to be shown) owned by the
// application window, created and shown with `title` on first use.
void OwnByApplicationWindow(QWidget *window, const QString &title);

// The same for a message box, when the application window exists: a box is
// owned by the program's window it is asked from (by the application window
// when none is shown), so it gets no button of its own and stands over it.
void OwnByApplicationWindow(QWidget *box);

} // namespace ulv
