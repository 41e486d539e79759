// The text interface screen readers read a line edit through (AT-SPI's
// text interface, UI Automation's text pattern). Qt 6.4's own loops for
// ever when asked for the word (or sentence) at the end of a field, gives
// attribute runs of no length, which clients read as the field's end, and
// counts a masked field's characters but gives none.
#pragma once

#include <QString>

#include <functional>

class QAccessibleInterface;
class QLineEdit;

namespace ulv {

// `describe`, where given, describes the field where it has no description
// of its own.
QAccessibleInterface *
NewLineEditAccessible(QLineEdit *edit, std::function<QString(const QLineEdit *)> describe = {});

// True when the field does not show its characters.
bool IsMasked(const QLineEdit *edit);
// What a screen reader may have of `text` in `edit`: the text itself where
// the field shows it, one "*" a character where it masks them, nothing
// where it shows nothing.
QString ShownText(const QLineEdit *edit, const QString &text);

} // namespace ulv
