// What the map canvas shows and speaks about its tiles: the hover card (its
// wait, its texts, where it goes and what hides it) and the canvas's
// accessibility (its name, its value and the elements of its largest tiles).
// Both read only the layout that takes input, so a stale layout neither
// shows a card nor offers elements.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QAccessible>

#include "Varnel/Design/Formats.h"
#include "Varnel/Map/MapAccessibility.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapTip.h"
#include "Varnel/Model/MapState.h"
#include "VarnelCore/Map/MapLayout.h"

namespace varnel {

// ---- The hover card.

void MapCanvas::scheduleTip(int64_t tile, QPointF at) {
    tipWork_ = PendingTip{tile, at, clock_.mediaSeconds() + tipDelay};
    tipTimer_.start(int(std::lround(tipDelay * 1000)));
}

void MapCanvas::showDueTip() {
    if (!tipWork_) return;
    const double left = tipWork_->due - clock_.mediaSeconds();
    if (left > 1e-6) {
        // A timer that fired early: wait for the rest.
        tipTimer_.start(std::max(1, int(std::ceil(left * 1000))));
        return;
    }
    const PendingTip pending = *tipWork_;
    tipWork_.reset();
    showTip(pending.tile, pending.point);
}

void MapCanvas::showTip(int64_t tile, QPointF at) {
    const MapLayout* current = layout();
    if (animation_ || !transform_.isIdentity() || !current || tile < 0 ||
        size_t(tile) >= current->tileRects.size())
        return;
    tip_ = tipInfo(describeTile(state_, *current, size_t(tile)));
    tipNode_ = current->tileNodes[size_t(tile)];
    tipPoint_ = at;
    Q_EMIT tipChanged();
}

void MapCanvas::hideTip() {
    tipWork_.reset();
    tipTimer_.stop();
    tipNode_.reset();
    if (!tip_) return;
    tip_.reset();
    Q_EMIT tipChanged();
}

QRectF MapCanvas::tipFrame(QSizeF card) const {
    return placeTip(tipPoint_.value_or(QPointF()), card, size_);
}

// ---- Accessibility.

QObject* MapCanvas::accessibleObject() const {
    QObject* host = parent();
    return host && host->isWidgetType() ? host : const_cast<MapCanvas*>(this);
}

QString MapCanvas::accessibleName() const {
    if (state_.path().empty()) return QStringLiteral("Map");
    return QStringLiteral("Map of ") + Formats::display(state_.name(state_.path().back()));
}

namespace {

// The tile that stands for `node` itself: its own tile, never the tile of
// its smaller items (which names the folder it lies in), unless that is all
// the map draws of it (a folder the scan could not list); none for a folder
// drawn as a frame and for what the map does not draw.
std::optional<size_t> ownTile(const MapLayout& layout, uint32_t node) {
    std::optional<size_t> gathering;
    for (size_t i = 0; i < layout.tileNodes.size(); ++i) {
        if (layout.tileNodes[i] != node) continue;
        if (layout.tileSlots[i] != uint8_t(MapSlot::smallItems)) return i;
        if (!gathering) gathering = i;
    }
    const bool framed = std::find(layout.folderNodes.begin(), layout.folderNodes.end(), node) != layout.folderNodes.end();
    return framed ? std::nullopt : gathering;
}

}  // namespace

QString MapCanvas::selectedWords(uint32_t node) const {
    if (const MapLayout* current = layout()) {
        if (const std::optional<size_t> tile = ownTile(*current, node)) {
            const MapTileDescription d = describeTile(state_, *current, *tile);
            QString light;
            if (litTiles_ && litTiles_->flags.size() == current->tileRects.size())
                light = litTiles_->flags[*tile] != 0 ? QStringLiteral("lit") : QStringLiteral("dimmed");
            return joinSpoken({d.name, d.size, d.kind, light});
        }
    }
    // A folder drawn as a frame, or one the map does not draw: named alone.
    return Formats::display(state_.name(node));
}

QString MapCanvas::accessibleValue() const {
    const std::optional<uint32_t> selection = state_.selection();
    if (!selection) return QStringLiteral("Nothing selected");
    return QStringLiteral("Selected: ") + selectedWords(*selection);
}

const std::vector<MapTileElement*>& MapCanvas::tileElements() {
    if (tileElements_) return *tileElements_;
    tileElements_.emplace();
    const MapLayout* current = layout();
    if (!current) return *tileElements_;
    // The largest by area, the earlier first among equals.
    const size_t count = current->tileRects.size();
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    auto area = [&](size_t i) { return double(current->tileRects[i].w) * double(current->tileRects[i].h); };
    const size_t kept = std::min(count, tileElementCount);
    std::partial_sort(order.begin(), order.begin() + int64_t(kept), order.end(), [&](size_t a, size_t b) {
        return area(a) > area(b) || (area(a) == area(b) && a < b);
    });
    order.resize(kept);
    const bool lit = litTiles_ && litTiles_->flags.size() == count;
    const auto add = [&](uint32_t node, QString label, const MapRect& r, bool own) {
        const QRectF frame(r.x / scale_, r.y / scale_, r.w / scale_, r.h / scale_);
        auto* element = new MapTileElement(this, node, std::move(label), frame, layoutSerial_, own);
        QAccessible::registerAccessibleInterface(element);
        tileElements_->push_back(element);
    };
    for (size_t i : order) {
        const MapTileDescription d = describeTile(state_, *current, i);
        QString light;
        if (lit) light = litTiles_->flags[i] != 0 ? QStringLiteral("lit") : QStringLiteral("dimmed");
        add(current->tileNodes[i], joinSpoken({d.name, d.size, d.kind, light}), current->tileRects[i],
            ownTile(*current, current->tileNodes[i]) == i);
    }
    // The selected item has an element of its own even when it is not
    // among the largest, or is a folder drawn as a frame: the one that
    // holds the focus, named for what is chosen.
    if (const std::optional<uint32_t> selection = state_.selection()) {
        const std::optional<size_t> tile = ownTile(*current, *selection);
        if (tile && std::find(order.begin(), order.end(), *tile) == order.end()) {
            add(*selection, selectedWords(*selection), current->tileRects[*tile], true);
        } else if (!tile) {
            if (const std::optional<MapRect> frame = current->frameOf(*selection))
                add(*selection, selectedWords(*selection), *frame, true);
        }
    }
    return *tileElements_;
}

bool MapCanvas::pressTile(uint32_t node, int64_t serial) {
    // An element of an older layout names nodes of what was shown then.
    if (!layout() || serial != layoutSerial_) return false;
    state_.select(node);
    return true;
}

void MapCanvas::dropTileElements() {
    if (!tileElements_) return;
    for (MapTileElement* element : *tileElements_) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    }
    tileElements_.reset();
}

void MapCanvas::postAccessibility(int event) {
    QAccessibleEvent posted(accessibleObject(), QAccessible::Event(event));
    if (postAccessible) postAccessible(posted);
}

MapTileElement* MapCanvas::elementOf(uint32_t node, bool make) {
    if (!tileElements_ && !make) return nullptr;
    const auto find = [&]() -> MapTileElement* {
        for (MapTileElement* element : tileElements()) {
            if (element->node() == node && element->standsForNode()) return element;
        }
        return nullptr;
    };
    if (MapTileElement* found = find()) return found;
    if (!make) return nullptr;
    // Made before the selection moved to a tile outside them: made again.
    dropTileElements();
    postAccessibility(QAccessible::ObjectReorder);
    return find();
}

MapTileElement* MapCanvas::focusedElement() {
    const std::optional<uint32_t> selection = state_.selection();
    if (!focused_ || !selection || !layout()) return nullptr;
    return elementOf(*selection, true);
}

void MapCanvas::setFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    // Taking the focus, the map hands it on to its selected tile.
    if (MapTileElement* element = focusedElement()) {
        QAccessibleEvent focus(element, QAccessible::Focus);
        if (postAccessible) postAccessible(focus);
    }
}

void MapCanvas::announceSelection() {
    const std::optional<uint32_t> selection = state_.selection();
    if (selection == announced_) return;
    const std::optional<uint32_t> before = std::exchange(announced_, selection);
    if (!layout()) return;
    // What an item view posts: a selection event on each tile whose
    // selected state changed (the AT-SPI bridge sends it as the tile's
    // "selected" state), then the focus on the new one while the map has it.
    if (MapTileElement* old = before ? elementOf(*before, false) : nullptr) {
        QAccessibleEvent left(old, QAccessible::Selection);
        if (postAccessible) postAccessible(left);
    }
    MapTileElement* element = selection ? elementOf(*selection, true) : nullptr;
    if (!element) return;
    QAccessibleEvent taken(element, QAccessible::Selection);
    if (postAccessible) postAccessible(taken);
    if (focused_) {
        QAccessibleEvent focus(element, QAccessible::Focus);
        if (postAccessible) postAccessible(focus);
    }
}

}  // namespace varnel
