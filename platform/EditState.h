// What a name box's edit field shows: text, cursor and highlight, kept
// across what Qt's combo box would otherwise change, and the completion
// rule that decides them while the operator types.
#pragma once

#include <QString>
#include <QStringView>

class QLineEdit;

namespace ulv {

// Whose letters a completed box shows for the part typed.
enum class TCompletionLetters {
    Typed, // as typed: what is typed is what the operator means
    Entry, // the entry's own: the text names an entry that exists
};

struct TEditState {
    QString text;
    int cursor = 0;
    int selStart = -1;
    int selLength = 0;

    static TEditState Of(const QLineEdit *e);
    void RestoreTo(QLineEdit *e) const;

    // The field after `typed` completed to `entry` (which begins with it,
    // case aside): the typed part in `letters`, then the rest of the entry,
    // highlighted.
    static TEditState Completed(QStringView typed, QStringView entry, TCompletionLetters letters);
};

} // namespace ulv
