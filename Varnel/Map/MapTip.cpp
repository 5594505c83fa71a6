#include "Varnel/Map/MapTip.h"

#include <algorithm>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/NotRead.h"

namespace varnel {
namespace {

// The word of a kind's raw value, which the first six slots share.
QString kindWord(uint8_t slot) {
    return slot <= 5 ? Formats::kindName(slot) : QStringLiteral("Other");  // a slot out of range
}

}  // namespace

MapTileDescription describeTile(const MapState& state, const MapLayout& layout, size_t tile) {
    const uint32_t node = layout.tileNodes[tile];
    const uint8_t slot = layout.tileSlots[tile];
    MapTileDescription d;
    d.size = Formats::bytes(layout.tileBytes[tile]);
    if (slot == uint8_t(MapSlot::notScannedYet)) d.size = QStringLiteral("about ") + d.size;
    if (slot == uint8_t(MapSlot::unaccounted) || slot == uint8_t(MapSlot::notScannedYet)) {
        d.name = Formats::display(state.name(node));
    } else if (slot == uint8_t(MapSlot::smallItems)) {
        // The node is the folder whose small items the tile gathers.
        d.name = QStringLiteral("Smaller items");
        d.kind = QStringLiteral("in ") + Formats::display(state.name(node));
        d.path = Formats::display(state.displayPath(node));
        // A folder the scan could not list has nothing below it: its tile is
        // the folder's own blocks, which is the folder, not read.
        const ScanIndex* index = state.index();
        if (const auto code = index ? NotRead::code(*index, node) : std::nullopt) {
            const QString notRead = QStringLiteral("Not read: ") + Formats::notReadCause(*code);
            if (index->firstChild()[node] == ScanIndex::none) {
                d.name = Formats::display(state.name(node));
                d.kind = notRead;
            } else {
                d.kind += QStringLiteral(", ") + notRead;
            }
        }
    } else {
        d.name = Formats::display(state.name(node));
        d.kind = node == MapNode::macOS ? QStringLiteral("System") : kindWord(slot);
        // A folder the scan could not list is no empty folder of its kind.
        if (const ScanIndex* index = state.index()) {
            if (const auto code = NotRead::code(*index, node))
                d.kind = QStringLiteral("Not read: ") + Formats::notReadCause(*code);
        }
        d.path = Formats::display(state.displayPath(node));
    }
    return d;
}

MapTipInfo tipInfo(const MapTileDescription& d) {
    MapTipInfo info{d.name, d.size, d.path};
    if (!d.kind.isEmpty()) info.detail += QStringLiteral(" · ") + d.kind;
    return info;
}

QString joinSpoken(std::initializer_list<QString> parts) {
    QString spoken;
    for (const QString& part : parts) {
        if (part.isEmpty()) continue;
        if (!spoken.isEmpty()) spoken += QStringLiteral(", ");
        spoken += part;
    }
    return spoken;
}

QRectF placeTip(QPointF p, QSizeF card, QSizeF bounds) {
    const double w = card.width(), h = card.height();
    double x = p.x() - 4;
    if (x + w > bounds.width()) x = p.x() + 4 - w;  // left of the pointer
    double y = p.y() - 4;
    if (y + h > bounds.height()) y = p.y() + 4 - h;  // above the pointer
    // The lower bound wins where the view is narrower than the card.
    x = std::max(std::min(std::max(x, -tipMargin), bounds.width() - w + tipMargin), -tipMargin);
    y = std::max(std::min(std::max(y, -tipMargin), bounds.height() - h + tipMargin), -tipMargin);
    return {x, y, w, h};
}

}  // namespace varnel
