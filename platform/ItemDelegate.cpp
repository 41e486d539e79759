#include "platform/ItemDelegate.h"

#include <QAbstractItemView>

namespace ulv {

QSize TItemHeightDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(height_);
    return s;
}

int TItemHeightDelegate::OwnWidth(const QAbstractItemView *view, const QModelIndex &index) const {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.features |= QStyleOptionViewItem::HasDisplay;
    return QStyledItemDelegate::sizeHint(option, index).width();
}

} // namespace ulv
