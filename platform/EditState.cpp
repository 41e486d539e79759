#include "platform/EditState.h"

#include <QLineEdit>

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

TEditState TEditState::Completed(QStringView typed, QStringView entry) {
    // The entry's own letters, also for the part typed: what the box shows
    // is what a case-sensitive engine is asked to match. Folding keeps
    // lengths, so the typed part ends where it did.
    const int at = int(typed.size());
    const int added = int(entry.size()) - at;
    // The added part highlighted, so that the next key replaces it.
    return {entry.toString(), int(entry.size()), added > 0 ? at : -1, added > 0 ? added : 0};
}

} // namespace ulv
