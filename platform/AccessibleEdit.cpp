/*
 * Gives assistive technology a text interface to a QLineEdit: reading by character, word, sentence
 * or line, caret and selection handling, screen geometry and editing. Text read out goes through
 * ShownText, which replaces masked content with asterisks or nothing, while edits are applied to
 * the field's real text. Boundary queries run from the three text...Offset methods through Item,
 * which resolves special offsets, to ItemOf, which does the splitting. The adapter caches no text,
 * so each call asks the widget for its current state.
 */
#include "platform/AccessibleEdit.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QList>
#include <QTextBoundaryFinder>
#include <QValidator>

#include <algorithm>
#include <utility>

namespace ulv {

namespace {

enum class Side { Before, At, After };

using Range = std::pair<int, int>;
// Item recognises this by its negative first value; a real range starts at 0 or later. Callers
// then receive -1 for both offsets along with an empty string.
constexpr Range None{-1, -1};

// The item of `type` before, at or after `offset` in a one-line text. Items
// run from edge to edge; the edges are found once, front to back, so every
// call ends (Qt 6.4's walk past the last edge never does). The end of the
// text is a place of its own, past the last item: before it lies the last
// item, at it and after it nothing, as Qt has it everywhere else.
Range ItemOf(const QString &text, int offset, QAccessible::TextBoundaryType type, Side side) {
    const int n = int(text.size());
    // An offset equal to n passes, as the end is a valid caret place. Empty text has no items, so
    // even a line query yields None.
    if (n == 0 || offset < 0 || offset > n)
        return None;
    QTextBoundaryFinder::BoundaryType kind = QTextBoundaryFinder::Grapheme;
    switch (type) {
    case QAccessible::CharBoundary:
        break;
    case QAccessible::WordBoundary:
        kind = QTextBoundaryFinder::Word;
        break;
    case QAccessible::SentenceBoundary:
        kind = QTextBoundaryFinder::Sentence;
        break;
    // The whole line is returned at any valid offset, the end included, unlike the smaller units,
    // which have nothing at the end.
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::NoBoundary:
    default:
        // A line edit holds one line.
        return side == Side::At ? Range{0, n} : None;
    }
    QList<int> edges{0};
    QTextBoundaryFinder finder(kind, text);
    // Between words only where a word begins or ends: a run of blanks or of
    // punctuation is one item, as Qt counts them.
    const auto itemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    // toNextBoundary returns -1 when it runs out, which fails the comparison with the last edge
    // and stops the loop. The boundary at n is left out here because it is added once after the
    // loop, keeping the edges strictly increasing.
    for (qsizetype at = finder.toNextBoundary(); at > edges.back() && at < n;
         at = finder.toNextBoundary()) {
        // In "a, b" the place between comma and blank neither starts nor ends a word, so it is
        // skipped: the edges are 0, 1, 3, 4 and ", " is one item.
        if (kind != QTextBoundaryFinder::Word || (finder.boundaryReasons() & itemEdge))
            edges.push_back(int(at));
    }
    edges.push_back(n);
    // edges[i] <= offset < edges[i + 1]; i is the last edge at the end.
    const auto i = int(std::upper_bound(edges.cbegin(), edges.cend(), offset) - edges.cbegin()) - 1;
    const int last = int(edges.size()) - 1;
    switch (side) {
    case Side::Before:
        return i >= 1 ? Range{edges[i - 1], edges[i]} : None;
    case Side::At:
        return i < last ? Range{edges[i], edges[i + 1]} : None;
    case Side::After:
        return i + 2 <= last ? Range{edges[i + 1], edges[i + 2]} : None;
    }
    return None;
}

// Qt's line edit interface, less its faults.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    LineEditAccessible(QLineEdit *edit, std::function<QString(const QLineEdit *)> describe)
        : QAccessibleWidget(edit, QAccessible::EditableText), describe_(std::move(describe)) {
        // The base class uses these signals to find connected objects that this field controls,
        // and reports them as relations.
        addControllingSignal(QStringLiteral("textChanged(QString)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    // The first non-empty source wins. A value comes from the masked text; a description comes
    // from the base class, then the placeholder, then the callback, so the callback runs only when
    // the others have nothing.
    QString text(QAccessible::Text t) const override {
        QString str;
        if (t == QAccessible::Value)
            str = Shown();
        if (str.isEmpty())
            str = QAccessibleWidget::text(t);
        if (str.isEmpty() && t == QAccessible::Description)
            str = Edit()->placeholderText();
        if (str.isEmpty() && t == QAccessible::Description && describe_)
            str = describe_(Edit());
        return str;
    }

    void setText(QAccessible::Text t, const QString &text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // validate takes its string by reference and may alter it, hence the copy, and the altered
        // copy is what gets stored. Intermediate input is refused like invalid input, leaving the
        // field unchanged.
        QString value = text;
        int pos = 0;
        if (Edit()->validator() &&
            Edit()->validator()->validate(value, pos) != QValidator::Acceptable)
            return;
        Edit()->setText(value);
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.editable = true;
        st.readOnly = Edit()->isReadOnly();
        st.passwordEdit = IsMasked(Edit());
        st.selectableText = true;
        return st;
    }

    // The casts matter: with several base classes each interface sits at its own address inside
    // the object, and a void pointer to any other part would make the caller use the wrong virtual
    // table.
    void *interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTextInterface
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    // One run over the whole text, without attributes.
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    // With NoEcho the shown text is empty while the real cursor may be further on; the limit keeps
    // the position within characterCount.
    int cursorPosition() const override {
        return std::min(Edit()->cursorPosition(), characterCount());
    }
    QRect characterRect(int offset) const override {
        // Widths are measured on what the widget paints, whose mask character may differ from the
        // asterisk of ShownText. With the cursor at 4, offset 2 lies left of it by the width of
        // characters 2 and 3.
        const QString shown = Edit()->displayText();
        if (offset < 0 || offset >= shown.size())
            return {};
        // The field's cursor is where the field has scrolled to; other
        // places lie the advance of the characters between away.
        const QFontMetrics fm(Edit()->font());
        const QRect cursor = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int at = std::clamp(Edit()->cursorPosition(), 0, int(shown.size()));
        const int x = cursor.x() + fm.horizontalAdvance(shown.left(offset)) -
                      fm.horizontalAdvance(shown.left(at));
        const QRect r(x, cursor.y(), fm.horizontalAdvance(shown.mid(offset, 1)), fm.height());
        // The rectangle is computed in widget coordinates, but accessibility clients expect screen
        // coordinates.
        return {Edit()->mapToGlobal(r.topLeft()), r.size()};
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    int offsetAtPoint(const QPoint &point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = Edit()->selectionEnd();
    }
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset)
            return {};
        return Shown().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override {
        return Item(offset, type, Side::Before, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override {
        return Item(offset, type, Side::After, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override {
        return Item(offset, type, Side::At, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    // A line edit has a single selection, so only index 0 has an effect. Qt takes a start and a
    // length here, not an end: offsets 2 and 5 become start 2, length 3.
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Shown().size()); }
    void scrollToSubstring(int startIndex, int endIndex) override {
        // Moving the cursor makes the field scroll. The end is visited first and the start last,
        // so the start is sure to be in view when the substring is wider than the field. The
        // cursor stays at startIndex.
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override {
        // Like the two methods below, this edits a copy of the real text, not the masked one, and
        // sets it whole. QLineEdit::setText drops the selection and undo history and moves the
        // cursor to the end.
        Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString &text) override {
        Edit()->setText(Edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override {
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    // The cast holds because the constructor accepts nothing but a QLineEdit.
    QLineEdit *Edit() const { return static_cast<QLineEdit *>(widget()); }
    QString Shown() const { return ShownText(Edit(), Edit()->text()); }

    // Text is fetched once, so the offset, the range and the returned string agree. For "ab cd",
    // offset -1 becomes 5, and the word before it is "cd" with offsets 3 and 5.
    QString Item(int offset, QAccessible::TextBoundaryType type, Side side, int *startOffset,
                 int *endOffset) const {
        const QString shown = Shown();
        // -2: at the cursor; -1: at the end.
        if (offset == -2)
            offset = cursorPosition();
        else if (offset == -1)
            offset = int(shown.size());
        const Range r = ItemOf(shown, offset, type, side);
        *startOffset = r.first;
        *endOffset = r.second;
        return r.first < 0 ? QString() : shown.mid(r.first, r.second - r.first);
    }

    // May be empty, so it is tested before being called.
    std::function<QString(const QLineEdit *)> describe_;
};

} // namespace

QAccessibleInterface *NewLineEditAccessible(QLineEdit *edit,
                                            std::function<QString(const QLineEdit *)> describe) {
    return new LineEditAccessible(edit, std::move(describe));
}

bool IsMasked(const QLineEdit *edit) {
    // Any mode but Normal counts, including PasswordEchoOnEdit while the typed text is visible on
    // screen.
    return edit->echoMode() != QLineEdit::Normal;
}

QString ShownText(const QLineEdit *edit, const QString &text) {
    switch (edit->echoMode()) {
    case QLineEdit::Normal:
        return text;
    case QLineEdit::NoEcho:
        return {};
    default:
        // One asterisk for each UTF-16 unit keeps the length, so offsets into the masked text also
        // fit the real one: "abc" becomes "***". NoEcho hides even the length.
        return QString(text.size(), QLatin1Char('*'));
    }
}

} // namespace ulv
