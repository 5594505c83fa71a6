#pragma once
// The cells of the outline and of the found-items table: what a cell shows
// (OutlineCellContent, filled by the table's controller and handed over in
// the model's OutlineCellRole) and the painter that draws it
// (OutlineCell, one item delegate per table). A cell is laid out by its
// column identifier, which the model gives as the header's
// OutlineColumnRole: "name", "size", "share", "kind", "items", "modified";
// "rank" is laid out as a figure, like "size"; any other identifier (the
// live "status" column, the found table's "location") gets the plain label.
//
// Colours are palette members, resolved when the cell is painted, so a
// change of appearance needs no new data.
//
// GUI thread only.

#include <cstdint>

#include <QAbstractItemView>
#include <QIcon>
#include <QMetaType>
#include <QString>
#include <QStyledItemDelegate>

#include "Varnel/Design/Palette.h"

namespace varnel {

struct OutlineCellContent {
    enum class Glyph : uint8_t { none, folder, file };

    QString text;
    // Secondary text, drawn in inkMuted.
    bool muted = false;
    // "share" cells: the bar's filled share (clamped to 0-1 when drawn) and fill.
    double fraction = 0;
    const Palette::Color* color = &Palette::kindSystem;
    // "kind" cells: the kind dot's colour; none draws no dot.
    const Palette::Color* dot = nullptr;
    // "name" cells: the folder or file symbol and its tint while not selected.
    Glyph glyph = Glyph::none;
    const Palette::Color* iconColor = &Palette::inkMuted;
    // "name" cells: an image in place of the symbol (an app's own icon).
    QIcon icon;
    // The label's font role in place of the layout's own (the found
    // table's ranks and locations); null keeps the layout's.
    const QFont& (*font)() = nullptr;
};

// The data role of a cell's OutlineCellContent.
inline constexpr int OutlineCellRole = Qt::UserRole + 1;
// The header data role (horizontal) of a column's identifier, a QString.
inline constexpr int OutlineColumnRole = Qt::UserRole + 2;

class OutlineCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit OutlineCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // `rowHeight` high; as wide as the cell's content with its padding.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Gives a table the outline's look and manners: this painter for every
    // column, rows of `rowHeight` selected whole (several at once, extended
    // by Shift and Ctrl), not editable, scrolled by the pixel with the kit's
    // thin scroll bars, selected rows filled edge to edge with
    // the accent in active and inactive windows, from the indentation to
    // the viewport's edge past the last column (OutlineRowView; the view
    // needs no call of its own), alternating row backgrounds, no frame and
    // a clear background (the pane's surface shows through). Call it once,
    // before or after the model is set.
    static void dress(QAbstractItemView* table);
    // The table's and header's colours from the current appearance (the
    // platform's palette may not follow it); call before each paint of the
    // table and of its viewport. Sets the palette only when it changed.
    static void followAppearance(QAbstractItemView* table);

    // The width a "kind" cell that says `text` asks for, padding included.
    static int kindWidth(const QString& text);
    // The least width of a "kind" column: its longest word ("Documents",
    // "Mixed"...) whole, and never below 50 and the padding.
    static int kindColumnLeast();

    static constexpr int rowHeight = 26;
    // Logical pixels kept clear at each end of every cell: together the 12
    // between neighbouring columns. A column that must show N pixels of
    // content is N + 2 x padding wide.
    static constexpr int padding = 6;

    // The content of `index`: its OutlineCellRole value, or for a model
    // without one a plain cell of its display text.
    static OutlineCellContent content(const QModelIndex& index);

private:
    // How a column lays out its cells, from its identifier.
    enum class Layout : uint8_t { plain, name, number, kind, share };
    static Layout layoutOf(const QModelIndex& index);
};

}  // namespace varnel

Q_DECLARE_METATYPE(varnel::OutlineCellContent)
