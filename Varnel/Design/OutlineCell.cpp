/*
 * Paints and measures table cells from a content value read through the model. The identifier in
 * the column's header picks a layout, and paint() and sizeHint() both switch on it with the same
 * offsets, so a change to one layout has to be made in both. Positions are worked out from left to
 * right and mirrored as the last step for right-to-left rows. dress() prepares a table once, with
 * this delegate and its row height; followAppearance() keeps the table's palette current, while
 * cell colours are resolved at each paint.
 */
#include "Varnel/Design/OutlineCell.h"

#include <algorithm>
#include <cmath>

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/OutlineGlyph.h"
#include "Varnel/Design/OutlineLabel.h"
#include "Varnel/Design/OutlineMeter.h"
#include "Varnel/Design/OutlineRowView.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

// Named, not anonymous: the application is built as a few large sources,
// where file-local names of neighbouring files meet.
namespace outline_cell_geometry {

// Offsets from the cell's leading edge (inside its padding), logical pixels.
constexpr int iconWidth = 18;
// Leaves 5 between the icon's box, 18 wide, and the name.
constexpr int nameLabelOffset = 23;
constexpr int dotSide = 10;
constexpr qreal dotRadius = 3;
// Leaves 6 between the dot, 10 wide, and the label.
constexpr int kindLabelOffset = 16;
constexpr int meterHeight = 6;
constexpr int meterGap = 6;
constexpr int percentWidth = 52;
// The narrowest bar a "share" cell asks for.
constexpr int meterMinimum = 24;

// `part` (laid out from the left of `cell`) placed for the row's direction.
QRect place(const QRect& cell, const QRect& part, Qt::LayoutDirection direction) {
    // Mirrors about the cell's middle: in a cell from 0 to 99, a part from 0 to 17 moves to 82 to
    // 99. QRect's right() is the last pixel inside, so the sum needs no correction.
    if (direction != Qt::RightToLeft) return part;
    return QRect(cell.left() + cell.right() - part.right(), part.top(), part.width(), part.height());
}

// The part of the row between the last column's cell and the viewport's
// trailing edge: empty unless `option` is of the row's last column.
QRect beyondLastColumn(const QStyleOptionViewItem& option) {
    const auto position = option.viewItemPosition;
    if (position != QStyleOptionViewItem::End && position != QStyleOptionViewItem::OnlyOne) return {};
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport's width comes from the view, so without one there is nothing to extend.
    if (!view) return {};
    const QRect& cell = option.rect;
    if (option.direction == Qt::RightToLeft) return QRect(0, cell.top(), std::max(0, cell.left()), cell.height());
    // A last cell ending at pixel 299 in a viewport 400 wide leaves 100 from x 300. When the cell
    // reaches past the edge, the width is 0 and paint() skips the strip.
    return QRect(cell.right() + 1, cell.top(), std::max(0, view->viewport()->width() - cell.right() - 1),
                 cell.height());
}

// A band `height` high centred vertically in `cell`, from `left` `width` wide.
QRect centred(const QRect& cell, int left, int width, int height) {
    // In a row 26 high, an icon box of 18 starts 4 below the top and a bar of 6 starts 10 below.
    return QRect(left, cell.top() + (cell.height() - height) / 2, width, height);
}

}  // namespace outline_cell_geometry

OutlineCell::OutlineCell(QObject* parent) : QStyledItemDelegate(parent) {}

OutlineCellContent OutlineCell::content(const QModelIndex& index) {
    const QVariant value = index.data(OutlineCellRole);
    if (value.canConvert<OutlineCellContent>()) return value.value<OutlineCellContent>();
    // The other fields keep their defaults, so a "name" cell gets no symbol and a "share" cell an
    // empty bar.
    OutlineCellContent plain;
    plain.text = index.data(Qt::DisplayRole).toString();
    return plain;
}

OutlineCell::Layout OutlineCell::layoutOf(const QModelIndex& index) {
    // An invalid index has no model to ask for a header.
    if (!index.model()) return Layout::plain;
    const QString column = index.model()->headerData(index.column(), Qt::Horizontal, OutlineColumnRole).toString();
    if (column == QLatin1String("name")) return Layout::name;
    if (column == QLatin1String("size") || column == QLatin1String("items") || column == QLatin1String("rank"))
        return Layout::number;
    if (column == QLatin1String("kind")) return Layout::kind;
    if (column == QLatin1String("share")) return Layout::share;
    // Identifiers must match exactly; whatever is not matched above, "modified" included, is a
    // plain label.
    return Layout::plain;
}

void OutlineCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace outline_cell_geometry;
    const OutlineCellContent cell = content(index);
    const bool selected = option.state & QStyle::State_Selected;
    const Qt::LayoutDirection direction = option.direction;
    // The view uses one painter for many cells. The pen, brush and render hint changed below are
    // undone by restore() at the end, so a return in between would carry them into the next cell.
    painter->save();
    // The view has painted the row's band already; the accent covers the
    // whole cell, padding included, so neighbouring cells meet without a gap.
    if (selected) OutlineRowView::drawSelection(*painter, option.rect);
    // Past the last column the view paints nothing; a row still runs to the
    // viewport's edge there, selected or banded.
    const QRect beyond = beyondLastColumn(option);
    if (!beyond.isEmpty()) {
        if (selected)
            OutlineRowView::drawSelection(*painter, beyond);
        else if (option.features & QStyleOptionViewItem::Alternate)
            OutlineRowView::drawAlternate(*painter, beyond);
    }
    // Backgrounds fill option.rect, but content keeps to this frame: a cell 100 wide leaves 88.
    const QRect frame = option.rect.adjusted(padding, 0, -padding, 0);
    // Selection wins over muted, so that secondary text stays readable on the accent.
    const QColor text = selected ? Palette::onVarnel() : cell.muted ? Palette::inkMuted() : Palette::ink();
    painter->setPen(text);
    const auto label = [&](int offset, bool trailing, bool tabular, const QFont& font) {
        // The rectangle runs from `offset` to the frame's trailing end and is mirrored as a whole,
        // so a right-to-left label still clears its icon or dot.
        const QRect rect = place(frame, frame.adjusted(offset, 0, 0, 0), direction);
        OutlineLabel::draw(*painter, rect, cell.text, cell.font ? cell.font() : font, trailing, tabular, direction);
    };

    switch (layoutOf(index)) {
    case Layout::name: {
        // An image takes precedence over the glyph. With neither, the label keeps its offset, so
        // names line up down the column.
        if (!cell.icon.isNull()) {
            const QRect box = place(frame, centred(frame, frame.left(), iconWidth, iconWidth), direction);
            const int side = OutlineGlyph::side;
            cell.icon.paint(painter, QRect(box.left() + (box.width() - side) / 2, box.top() + (box.height() - side) / 2,
                                           side, side));
        } else if (cell.glyph != OutlineCellContent::Glyph::none) {
            // The glyph changes colour with the selection, unlike an image, which keeps its own
            // colours.
            const QColor tint = selected ? Palette::onVarnel() : (*cell.iconColor)();
            const auto shape = cell.glyph == OutlineCellContent::Glyph::folder ? OutlineGlyph::Shape::folderFill
                                                                                : OutlineGlyph::Shape::doc;
            // Asks for the glyph at the device's pixel ratio, or at 1 when the painter has no
            // device.
            const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1;
            const QRect box = place(frame, centred(frame, frame.left(), iconWidth, iconWidth), direction);
            const int side = OutlineGlyph::side;
            painter->drawImage(QPointF(box.left() + (box.width() - side) / 2, box.top() + (box.height() - side) / 2),
                               OutlineGlyph::image(shape, tint, scale));
        }
        label(nameLabelOffset, false, false, Font::varnelBody());
        break;
    }
    case Layout::number:
        // Figures sit at the trailing end with tabular digits, so their places line up from row to
        // row.
        label(0, true, true, Font::varnelBody());
        break;
    case Layout::kind:
        if (cell.dot) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush((*cell.dot)());
            painter->drawRoundedRect(place(frame, centred(frame, frame.left(), dotSide, dotSide), direction), dotRadius,
                                     dotRadius);
            // The dot was drawn without a pen; the label is handed no colour, so the text pen must
            // be back before it.
            painter->setPen(text);
        }
        label(kindLabelOffset, false, false, Font::varnelBody());
        break;
    case Layout::share: {
        // A frame 150 wide leaves 150 - 52 - 6 = 92 for the bar. At 58 or less there is no bar and
        // only the figure is drawn.
        const int barWidth = frame.width() - percentWidth - meterGap;
        if (barWidth > 0) {
            const OutlineMeter meter{cell.fraction, cell.color, selected};
            meter.draw(*painter, place(frame, centred(frame, frame.left(), barWidth, meterHeight), direction),
                       direction);
        }
        // right() is the last pixel inside, so the 1 makes the figure's box end flush with the
        // frame.
        const QRect percent = place(frame, QRect(frame.right() + 1 - percentWidth, frame.top(), percentWidth,
                                                 frame.height()), direction);
        // In a frame narrower than 52 the box would stick out at its leading side; the
        // intersection keeps it within the padding. This label uses the callout font even when the
        // content names another.
        OutlineLabel::draw(*painter, percent.intersected(frame), cell.text, Font::varnelCallout(), true, true,
                           direction);
        break;
    }
    case Layout::plain:
        label(0, false, false, Font::varnelBody());
        break;
    }
    painter->restore();
}

QSize OutlineCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    using namespace outline_cell_geometry;
    const OutlineCellContent cell = content(index);
    // Font and tabular flag must match those paint() uses for the same layout, or a column sized
    // to its content would cut its text.
    const auto textWidth = [&](const QFont& font, bool tabular) {
        return int(std::ceil(OutlineLabel::width(cell.text, cell.font ? cell.font() : font, tabular)));
    };
    int width = 0;
    switch (layoutOf(index)) {
    case Layout::name: width = nameLabelOffset + textWidth(Font::varnelBody(), false); break;
    case Layout::number: width = textWidth(Font::varnelBody(), true); break;
    case Layout::kind: width = kindLabelOffset + textWidth(Font::varnelBody(), false); break;
    // Does not depend on the text: 24 + 6 + 52 = 82, or 94 with the padding.
    case Layout::share: width = meterMinimum + meterGap + percentWidth; break;
    case Layout::plain: width = textWidth(Font::varnelBody(), false); break;
    }
    // Gives back the padding that paint() takes off both ends.
    return {width + 2 * padding, rowHeight};
}

int OutlineCell::kindWidth(const QString& text) {
    // The same sum as sizeHint() for a "kind" cell in the body font, without needing an index:
    // text 60 wide asks for 16 + 60 + 12 = 88.
    return outline_cell_geometry::kindLabelOffset +
           int(std::ceil(OutlineLabel::width(text, Font::varnelBody(), false))) +
           2 * padding;
}

int OutlineCell::kindColumnLeast() {
    int widest = std::max(50 + 2 * padding, kindWidth(QStringLiteral("Mixed")));
    // Goes through the whole of `allKinds`, so a kind added there widens the column without a
    // change here.
    for (Kind kind : allKinds) widest = std::max(widest, kindWidth(Formats::kindName(uint8_t(kind))));
    return widest;
}

void OutlineCell::dress(QAbstractItemView* table) {
    // A view does not own its delegate; the table as parent is what deletes it.
    table->setItemDelegate(new OutlineCell(table));
    // Makes the view set the Alternate feature, which paint() reads to band the strip past the
    // last column.
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBars::thin(*table);
    table->setFrameShape(QFrame::NoFrame);
    // Neither the view nor its viewport fills itself: rows paint their own
    // bands and the pane's surface shows everywhere else.
    table->setAutoFillBackground(false);
    table->viewport()->setAutoFillBackground(false);
    OutlineRowView::install(table);
    // These settings exist only on a QTableView; a tree takes its row height from sizeHint().
    if (auto* grid = qobject_cast<QTableView*>(table)) {
        grid->setShowGrid(false);
        grid->setWordWrap(false);
        grid->verticalHeader()->setVisible(false);
        // The minimum is set along with the default, so that both agree with the height sizeHint()
        // reports.
        grid->verticalHeader()->setMinimumSectionSize(rowHeight);
        grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
}

void OutlineCell::followAppearance(QAbstractItemView* table) {
    QPalette colours = table->palette();
    const QColor surface = Palette::surface();
    QColor alternate = Palette::control();
    const double a = alternate.alphaF();
    // Flattens a translucent control colour onto the surface into an opaque one: a channel of 0.2
    // at alpha 0.25 over 1.0 gives 0.75 + 0.05 = 0.8.
    alternate = QColor::fromRgbF(float(surface.redF() * (1 - a) + alternate.redF() * a),
                                 float(surface.greenF() * (1 - a) + alternate.greenF() * a),
                                 float(surface.blueF() * (1 - a) + alternate.blueF() * a));
    // Both groups get the same colours, so a table looks the same when its window loses focus. The
    // Disabled group is left as it was.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button}) {
            colours.setColor(group, role, surface);
        }
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            colours.setColor(group, role, Palette::ink());
        }
        colours.setColor(group, QPalette::AlternateBase, alternate);
        colours.setColor(group, QPalette::Highlight, Palette::varnel());
        colours.setColor(group, QPalette::HighlightedText, Palette::onVarnel());
        for (QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark}) {
            colours.setColor(group, role, Palette::hairline());
        }
    }
    // Setting a palette asks for a repaint. As this runs before each paint, setting it
    // unconditionally would keep the table repainting without end.
    if (colours != table->palette()) table->setPalette(colours);
}

}  // namespace varnel
