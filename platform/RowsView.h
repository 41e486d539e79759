// The dropped-down list of a name box: rows of one height, one column, so
// that where a row lies is arithmetic and neither showing the list nor
// scrolling it ever walks the rows (Qt's list view lays out every row
// before it shows the first).
#pragma once

#include <QAbstractItemView>
#include <QPointer>

namespace ulv {

class TRowsView : public QAbstractItemView {
public:
    // Rows are drawn in `fontOf`'s font, as Qt's combo box list draws them.
    explicit TRowsView(QWidget *fontOf, QWidget *parent = nullptr);

    int RowHeight() const { return rowHeight_; }
    void SetRowHeight(int height);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    QSize sizeHintForIndex(const QModelIndex &index) const;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *e) override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void resizeEvent(QResizeEvent *e) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void reset() override;
    // Tell assistive technology which row is current and which selected,
    // as Qt's own list view does.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;

private:
    int Rows() const;
    int FirstShown() const;
    int ShownRows() const;

    QPointer<QWidget> fontOf_;
    int rowHeight_ = 12;
};

} // namespace ulv
