#include "platform/EditState.h"

#include <QLineEdit>

#include <algorithm>

namespace ulv {

TEditState TEditState::Of(const QLineEdit *e) {
    return {e->text(), e->cursorPosition(), e->selectionStart(), e->selectionLength()};
}

void TEditState::RestoreTo(QLineEdit *e) const {
    if (e->text() != text)
        e->setText(text);
    if (selStart >= 0 && selLength > 0) {
        // Keep the cursor at the end where it was.
        if (cursor == selStart)
            e->setSelection(selStart + selLength, -selLength);
        else
            e->setSelection(selStart, selLength);
    } else {
        e->setCursorPosition(cursor);
    }
}

TEditState TEditState::Completed(QStringView typed, QStringView entry, TCompletionLetters letters) {
    // Case folding keeps lengths, so the typed part ends where it did.
    const qsizetype at = std::min(typed.size(), entry.size());
    QString shown = (letters == TCompletionLetters::Typed ? typed : entry).left(at).toString();
    shown.append(entry.mid(at));
    const int added = int(entry.size() - at);
    // The added part highlighted, so that the next key replaces it.
    return {shown, int(shown.size()), added > 0 ? int(at) : -1, added > 0 ? added : 0};
}

} // namespace ulv
