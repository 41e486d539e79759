// Base of the program's windows: a top-level widget built from a stored
// design, with the window behaviour the designs ask for.
#pragma once

#include <QWidget>

class QKeyEvent;

namespace ulv {

// Either Enter key: the main keyboard's (Return) or the keypad's.
bool IsEnterKey(const QKeyEvent *e);

enum class TBorderStyle {
    Dialog, // fixed size, the caption and the close box only
    None,   // no frame and no title bar
};

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    void Close() { close(); }

    // Centred on the screen the window is shown on.
    void CenterOnScreen();

    // The control that the dialog manager's "next control" would pick after
    // `from`: visible, enabled and a tab stop, in tab order, wrapping; null
    // when no other control qualifies. From the window itself: the first.
    QWidget *NextControl(QWidget *from) const;

protected:
    // Completes a design that setupUi has built: the frame, the client size
    // fixed at the design's and the key handling. Call once, right after
    // setupUi. (Fonts and colours are the design's style sheet: pixel fonts,
    // since the layout is in pixels, and one rule for all controls alike.)
    void Loaded(TBorderStyle border);

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // A plain Enter on a focused push button presses it, as on the
    // operators' platform; off a dialog Qt's buttons answer only to Space.
    // Subclasses that preview keys override this and call it first.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FocusFirstControl();
    QMargins FrameMargins() const;
    // Centres the outer window as soon as the frame is known, and again if
    // the frame turns out to be another than the one it was centred by.
    void CenterByFrame();

    bool shown_ = false;
    // The frame the window was last centred by; none: by its client area.
    QMargins centredBy_;
};

} // namespace ulv
