// How a name box draws its rows: one fixed height for every row, so that
// with uniform item sizes the view asks once.
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace ulv {

class TItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit TItemHeightDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    int ItemHeight() const { return height_; }
    void SetItemHeight(int height) { height_ = height; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row's own width, as `view` would draw it.
    int OwnWidth(const QAbstractItemView *view, const QModelIndex &index) const;
    // A row cut short shows its whole text in a tool tip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    int height_ = 12;
};

} // namespace ulv
