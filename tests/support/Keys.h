// Typing of any text, Chinese included: QTest::keyClicks takes Latin-1 only.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ulvtest {

// A character beyond the BMP (an emoji) is one key's text, its two halves
// together, as a keyboard or an input method delivers it.
inline void TypeText(QWidget *target, const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString typed = text.mid(i, n);
        i += n - 1;
        const int key = c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(target, &release);
    }
}

} // namespace ulvtest
