// What the map canvas shows and speaks about its tiles: the hover card (its
// wait, its texts, where it goes and what hides it) and the canvas's
// accessibility (its name, its value and the elements of its largest tiles).
// Both read only the layout that takes input, so a stale layout neither
// shows a card nor offers elements.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAccessible>

#include "Varnel/Design/Formats.h"
#include "Varnel/Map/MapAccessibility.h"
#include "Varnel/Map/MapCanvas.h"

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

QString MapCanvas::accessibleValue() const {
    const std::optional<uint32_t> selection = state_.selection();
    if (!selection) return QStringLiteral("Nothing selected");
    if (const MapLayout* current = layout()) {
        const auto& nodes = current->tileNodes;
        const auto found = std::find(nodes.begin(), nodes.end(), *selection);
        if (found != nodes.end()) {
            const MapTileDescription d = describeTile(state_, *current, size_t(found - nodes.begin()));
            return QStringLiteral("Selected: ") + joinSpoken({d.name, d.size, d.kind});
        }
    }
    // A folder drawn as a frame, or one the map does not draw.
    return QStringLiteral("Selected: ") + Formats::display(state_.name(*selection));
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
    // The selected tile has an element even when it is not among the
    // largest: it is the one that holds the focus.
    if (const std::optional<uint32_t> selection = state_.selection()) {
        const auto& nodes = current->tileNodes;
        const auto at = std::find(nodes.begin(), nodes.end(), *selection);
        if (at != nodes.end() && std::find(order.begin(), order.end(), size_t(at - nodes.begin())) == order.end())
            order.push_back(size_t(at - nodes.begin()));
    }
    const bool lit = litTiles_ && litTiles_->flags.size() == count;
    for (size_t i : order) {
        const MapTileDescription d = describeTile(state_, *current, i);
        QString light;
        if (lit) light = litTiles_->flags[i] != 0 ? QStringLiteral("lit") : QStringLiteral("dimmed");
        const MapRect& r = current->tileRects[i];
        const QRectF frame(r.x / scale_, r.y / scale_, r.w / scale_, r.h / scale_);
        auto* element = new MapTileElement(this, current->tileNodes[i], joinSpoken({d.name, d.size, d.kind, light}),
                                           frame, layoutSerial_);
        QAccessible::registerAccessibleInterface(element);
        tileElements_->push_back(element);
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
            if (element->node() == node) return element;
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
