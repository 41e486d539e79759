// What assistive technology (AT-SPI on Linux, UI Automation on Windows) is
// told about the program's windows beyond what Qt's own interfaces say.
#pragma once

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace ulv {

class TForm;

// Installs, once, the interfaces below.
void InstallAccessibility();

// The window is announced as a dialog (a dialog frame) or a window (no
// frame) with its caption as its name; the forms' base calls it.
void ExposeForm(TForm *form);

// `button` reveals `revealed`: it is announced as expandable, expanded
// while `revealed` shows, and its state change is sent when it shows or
// hides.
void SetRevealedBy(QWidget *revealed, QAbstractButton *button);

// A box with the question icon is announced as a dialog whose description
// is its question, the others as alerts.
void ExposeMessageBox(QMessageBox *box);

} // namespace ulv
