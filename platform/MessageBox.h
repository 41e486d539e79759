// The one way the program shows a message box. Tests answer boxes through
// it and read back what was asked; the real box follows Windows' rules for
// the flags the program uses.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QMessageBox;

namespace ulv {

enum : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_TYPEMASK = 0xF,  // which buttons
    MB_ICONMASK = 0xF0, // which icon
};

enum : int { IDOK = 1, IDYES = 6, IDNO = 7 };

// The caption of the system's own message boxes.
inline const QString InfoCaption = QStringLiteral("提示信息");

struct MessageBoxCall {
    QString text;
    QString caption;
    unsigned flags = 0;
    int result = 0;
};

class MessageBoxes {
public:
    // Shows a box modal for the whole program and returns the pressed
    // button's code. With answers queued, takes the next one instead.
    static int Show(const QString &text, const QString &caption, unsigned flags);

    // Test hooks. Queued answers are used in order; every call is recorded,
    // answered or not.
    static void SetNextAnswer(int id);
    static void ClearAnswers();
    static const std::vector<MessageBoxCall> &Calls();
    static void ClearCalls();
    // Called with the real box just before it runs, so a test can drive it.
    static void SetBoxHook(std::function<void(QMessageBox &)> hook);

private:
    static int ShowReal(const QString &text, const QString &caption, unsigned flags);
};

} // namespace ulv
