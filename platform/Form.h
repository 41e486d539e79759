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

private:
    bool centered_ = false;
};

} // namespace ulv
