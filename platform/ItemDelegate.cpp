/*
 * Replaces just the height of the base delegate's size hint and keeps its width. The tool-tip
 * handler compares that width, measured with the view's own font, with the row's rectangle, and
 * steps in only when the row is too narrow.
 */
#include "platform/ItemDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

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

bool TItemHeightDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index) {
    // The null check must come before OwnWidth, which dereferences the view. An exact fit is not
    // cut: 120 wide in a 120 rectangle goes to the base, 121 gets the tip.
    if (event->type() != QEvent::ToolTip || !view || !index.isValid() ||
        OwnWidth(view, index) <= option.rect.width())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // As rich text, so that it wraps; the name itself is never read as markup.
    const QString name = index.data(Qt::DisplayRole).toString();
    // The rectangle is in viewport coordinates; the tip hides once the mouse leaves that row.
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<p style=\"white-space:pre-wrap\">") + name.toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       view->viewport(), option.rect);
    return true;
}

} // namespace ulv
