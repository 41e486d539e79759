/*
 * Shows a one-column list whose vertical scroll bar counts rows: its value is the number of the
 * first row shown, and hit testing, scrolling and painting all work from that value and the row
 * height. A new row height, a resize, inserted rows and a reset go through updateGeometries, which
 * sets the bar's range from the row count. That range must be current before scrollTo, which
 * leaves it to the bar to limit its target. Painting visits just the rows in the exposed strip.
 */
#include "platform/RowsView.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace ulv {

TRowsView::TRowsView(QWidget *fontOf, QWidget *parent)
    : QAbstractItemView(parent), fontOf_(fontOf) {
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TRowsView::SetRowHeight(int height) {
    // At least 1, because ShownRows, indexAt and paintEvent divide by it.
    rowHeight_ = std::max(1, height);
    updateGeometries();
    viewport()->update();
}

int TRowsView::Rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TRowsView::FirstShown() const {
    return verticalScrollBar()->value();
}

// Counts whole rows: a viewport 100 high with rows of 12 gives 8, the part row below left out. The
// minimum of 1 keeps page moves from standing still.
int TRowsView::ShownRows() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

int TRowsView::verticalOffset() const {
    return FirstShown() * rowHeight_;
}

QRect TRowsView::visualRect(const QModelIndex &index) const {
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    // Relative to the first row shown; far rows lie far outside.
    const qint64 y = (qint64(index.row()) - FirstShown()) * rowHeight_;
    // The product is taken in 64 bits, as row 200,000,000 at height 12 would overflow an int; the
    // clamp then leaves room to add the row height.
    const qint64 clamped = std::clamp<qint64>(y, -(qint64(1) << 30), qint64(1) << 30);
    return QRect(0, int(clamped), viewport()->width(), rowHeight_);
}

QSize TRowsView::sizeHintForIndex(const QModelIndex &index) const {
    return {viewport()->width(), index.isValid() ? rowHeight_ : 0};
}

QModelIndex TRowsView::indexAt(const QPoint &point) const {
    // A negative y must be refused here: -5 / 12 rounds to 0 and would hit the first row shown.
    if (!model() || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // With row 5 first and height 12, y = 30 gives 5 + 2 = 7.
    const qint64 row = qint64(FirstShown()) + point.y() / rowHeight_;
    if (row >= Rows())
        return {};
    return model()->index(int(row), 0, rootIndex());
}

void TRowsView::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (!index.isValid())
        return;
    const int row = index.row(), first = FirstShown(), shown = ShownRows();
    int to = first;
    switch (hint) {
    case PositionAtTop:
        to = row;
        break;
    case PositionAtBottom:
        // Row 20 with 8 rows shown gives 13, so rows 13 to 20 are in view.
        to = row - shown + 1;
        break;
    case PositionAtCenter:
        to = row - shown / 2;
        break;
    case EnsureVisible:
        if (row < first)
            to = row;
        else if (row >= first + shown)
            to = row - shown + 1;
        break;
    }
    // The bar limits the value to its range, so a target below 0 or past the last page needs no
    // check above.
    verticalScrollBar()->setValue(to);
}

QModelIndex TRowsView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = Rows();
    if (n == 0)
        return {};
    // Without a current row, -1 makes a step down land on row 0; a step up gives -2, which the
    // clamp at the end also turns into 0.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    int to = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        to = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        to = row + 1;
        break;
    case MovePageUp:
        to = row - ShownRows();
        break;
    case MovePageDown:
        to = row + ShownRows();
        break;
    case MoveHome:
        to = 0;
        break;
    case MoveEnd:
        to = n - 1;
        break;
    default:
        break;
    }
    return model()->index(std::clamp(to, 0, n - 1), 0, rootIndex());
}

void TRowsView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) {
    const QModelIndex top = indexAt(QPoint(0, std::max(0, rect.top())));
    if (!top.isValid())
        return;
    QModelIndex bottom = indexAt(QPoint(0, rect.bottom()));
    // A rectangle reaching below the last row selects up to that row.
    if (!bottom.isValid())
        bottom = model()->index(Rows() - 1, 0, rootIndex());
    selectionModel()->select(QItemSelection(top, bottom), flags);
}

QRegion TRowsView::visualRegionForSelection(const QItemSelection &selection) const {
    QRegion region;
    for (const QItemSelectionRange &r : selection) {
        const QRect top = visualRect(model()->index(r.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(r.bottom(), 0, rootIndex()));
        // Uniting the end rows covers the whole range without walking it; the cut to the viewport
        // drops what lies outside.
        region += top.united(bottom).intersected(viewport()->rect());
    }
    return region;
}

void TRowsView::updateGeometries() {
    const int n = Rows(), shown = ShownRows();
    // The highest value puts the last row at the bottom: 100 rows with 8 shown give 0 to 92. When
    // all rows fit, the range is 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, n - shown));
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(shown);
    QAbstractItemView::updateGeometries();
}

void TRowsView::resizeEvent(QResizeEvent *e) {
    QAbstractItemView::resizeEvent(e);
    updateGeometries();
}

void TRowsView::rowsInserted(const QModelIndex &parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
}

void TRowsView::reset() {
    QAbstractItemView::reset();
    updateGeometries();
}

void TRowsView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QAbstractItemView::currentChanged(current, previous);
    // Only while the list shows: a hidden row is nothing to move to.
    if (QAccessible::isActive() && current.isValid() && isVisible()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void TRowsView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    const auto send = [this](const QItemSelection &rows, QAccessible::Event type) {
        if (rows.isEmpty())
            return;
        QAccessibleEvent event(this, type);
        // Naming one row is enough, as the view selects a single row at a time.
        event.setChild(rows.first().top());
        QAccessible::updateAccessibility(&event);
    };
    send(selected, QAccessible::SelectionAdd);
    send(deselected, QAccessible::SelectionRemove);
}

void TRowsView::initViewItemOption(QStyleOptionViewItem *option) const {
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;
    // Once that widget is gone the pointer is null and the font set by the base stays.
    if (fontOf_)
        option->font = fontOf_->font();
}

void TRowsView::paintEvent(QPaintEvent *e) {
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const int n = Rows();
    const int from = FirstShown() + std::max(0, e->rect().top()) / rowHeight_;
    // Stops at the last row; an empty model gives -1 and the loop does not run.
    const int to = std::min(n - 1, FirstShown() + e->rect().bottom() / rowHeight_);
    const QModelIndex current = currentIndex();
    for (int row = from; row <= to; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        // A fresh copy for each row, so that one row's state flags don't carry over to the next.
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (!(model()->flags(index) & Qt::ItemIsEnabled))
            option.state &= ~QStyle::State_Enabled;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

} // namespace ulv
