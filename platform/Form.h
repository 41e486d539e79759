// Base of the program's windows: a top-level widget built from a stored
// design, with the window behaviour the designs ask for.
#pragma once

#include <QWidget>

namespace ulv {

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    void Close() { close(); }

    // Fixed-size frame with the caption and the close box only.
    void SetDialogFrame(int clientWidth, int clientHeight);
    // Centred on the screen the window is shown on.
    void CenterOnScreen();

protected:
    void showEvent(QShowEvent *event) override;

    // Looks at the keys of the window and of all its controls (call once the
    // controls exist): a plain Enter on a focused push button presses it,
    // as on the operators' platform; off a dialog Qt's buttons answer only
    // to Space. Subclasses that preview keys override eventFilter and call
    // this class's first.
    void InstallKeyFilter();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool centered_ = false;
};

} // namespace ulv
