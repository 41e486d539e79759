// Typing of any text, Chinese included: QTest::keyClicks takes Latin-1 only.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ulvtest {

inline void TypeText(QWidget *target, const QString &text) {
    for (const QChar c : text) {
        const int key = c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

} // namespace ulvtest
