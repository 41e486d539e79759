// Long database work runs on the UI thread and blocks the loop: while it
// runs the program shows the wait cursor, and the window is drawn afresh
// first, so that what covered it a moment ago (the question box just
// answered) is not left on the screen meanwhile.
#pragma once

class QWidget;

namespace ulv {

class TWaitCursor {
public:
    // `window`: the window the work is for, repainted at once when visible.
    explicit TWaitCursor(QWidget *window = nullptr);
    ~TWaitCursor(); // the cursor as before
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace ulv
