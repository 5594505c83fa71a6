/*
 * Paints an outline cell from the content value its index returns under OutlineCellRole, and sets
 * a table up to be drawn that way. Each row gets the same fixed height, whatever its text.
 */
#include "Varnel/Outline/OutlineCell.h"

#include <QPainter>

namespace varnel {

OutlineCell::OutlineCell(QObject* parent) : QStyledItemDelegate(parent) {}

// For now a cell draws its text only; its symbol, dot and bar come next.
void OutlineCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto content = index.data(OutlineCellRole).value<OutlineCellContent>();
    painter->save();
    painter->setPen(content.muted ? Palette::inkMuted() : Palette::ink());
    // Eliding in the middle keeps both ends of a long name visible, the file extension included.
    painter->drawText(option.rect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(content.text, Qt::ElideMiddle, option.rect.width()));
    painter->restore();
}

void OutlineCell::dress(QAbstractItemView* table) {
    // setItemDelegate takes no ownership, so the table is made the delegate's parent and deletes
    // it.
    table->setItemDelegate(new OutlineCell(table));
    table->setAlternatingRowColors(true);
    table->setFrameShape(QFrame::NoFrame);
}

QSize OutlineCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
}

}  // namespace varnel
