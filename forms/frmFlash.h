// The splash window shown while the connection opens at start.
#pragma once

#include "platform/Form.h"

#include "ui_frmFlash.h"

#include <memory>

namespace ulv {

// The design (its controls by name) is the generated Ui class; public, so
// that tests reach the controls as the handlers do.
class TFlash : public TForm, public Ui::TFlash {
    Q_OBJECT
public:
    explicit TFlash(QWidget *parent = nullptr);
    // Leaves the screen before returning, so that the next window never
    // appears while the splash is still up.
    ~TFlash() override;

    void FormCreate();

    // Shows the window and paints it at once: no message loop runs while the
    // connection opens, and on X11 a window is mapped asynchronously, so this
    // waits (briefly) until the window is exposed, paints, and flushes.
    void Refresh();
};

// A splash window made, shown and painted: what the connection module puts
// up while the connection opens (MakeSplash).
std::unique_ptr<TFlash> ShowFlash();

} // namespace ulv
