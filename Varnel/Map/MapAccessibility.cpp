/*
 * Answers Qt's accessibility queries about the map. A factory gives the map one interface; that
 * interface lists the tile elements the canvas hands out, and each element passes presses and
 * questions about its state back to the canvas. Selection, focus and visibility are read afresh at
 * each query and not stored here, so an element needs no update when they change. Canvas pointers
 * are weak and are tested before use, because a client can hold an interface longer than the
 * canvas lives. ensureMapAccessibility has to run before Qt is first asked about a map object.
 */
#include "Varnel/Map/MapAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"

namespace varnel {
namespace {

// Qt offers objects to its installed factories; nullptr means "not mine" and lets Qt go on to the
// next one.
QAccessibleInterface* mapFactory(const QString&, QObject* object) {
    if (auto* widget = qobject_cast<MapCanvasWidget*>(object)) return new MapCanvasAccessible(widget, &widget->canvas());
    if (auto* canvas = qobject_cast<MapCanvas*>(object)) {
        // A hosted canvas is presented by its widget.
        if (canvas->accessibleObject() != canvas) return nullptr;
        return new MapCanvasAccessible(canvas, canvas);
    }
    return nullptr;
}

}  // namespace

void ensureMapAccessibility() {
    // The static is initialised during the first call, so canvases made later skip the
    // installation.
    static const bool installed = [] {
        QAccessible::installFactory(mapFactory);
        return true;
    }();
    (void)installed;
}

// ---- Tile elements.

MapTileElement::MapTileElement(MapCanvas* canvas, uint32_t node, QString label, QRectF frame, int64_t layoutSerial,
                               bool own)
    : canvas_(canvas), node_(node), label_(std::move(label)), frame_(frame), layoutSerial_(layoutSerial), own_(own) {}

// The layout serial goes along because the node id alone cannot tell the canvas which layout the
// element was made for.
bool MapTileElement::press() {
    return canvas_ && canvas_->pressTile(node_, layoutSerial_);
}

bool MapTileElement::isValid() const {
    return !canvas_.isNull();
}

// An element has no QObject from which Qt could find a window, so it borrows the map's.
QWindow* MapTileElement::window() const {
    QAccessibleInterface* up = parent();
    return up ? up->window() : nullptr;
}

QAccessibleInterface* MapTileElement::parent() const {
    return canvas_ ? QAccessible::queryAccessibleInterface(canvas_->accessibleObject()) : nullptr;
}

QString MapTileElement::text(QAccessible::Text type) const {
    switch (type) {
    case QAccessible::Name: return label_;
    // Qt has no role description of its own; the description says what the button is.
    case QAccessible::Description: return QStringLiteral("tile");
    default: return {};
    }
}

// The stored frame is relative to the view, so the map's screen origin is added at each call and a
// moved window needs no new elements. toAlignedRect rounds outwards: left 10.4 and width 20.2 with
// origin 100 span 110.4 to 130.6 and become left 110, width 21.
QRect MapTileElement::rect() const {
    QAccessibleInterface* up = parent();
    const QPoint origin = up ? up->rect().topLeft() : QPoint();
    return frame_.translated(origin).toAlignedRect();
}

QAccessible::State MapTileElement::state() const {
    QAccessible::State state;
    state.invalid = canvas_.isNull();
    state.disabled = canvas_.isNull();
    if (!canvas_) return state;
    // A tile is chosen as an item of a list is: selectable, and the
    // selected one holds the focus while the map has it.
    state.selectable = true;
    state.focusable = true;
    // The tile of gathered small items carries its folder's node id; without own_ it would be
    // reported as selected along with the folder.
    state.selected = own_ && canvas_->isSelected(node_);
    state.focused = state.selected && canvas_->focused();
    // A tile is on screen only while its map is (not while a page covers it).
    state.invisible = !canvas_->visible();
    return state;
}

void* MapTileElement::interface_cast(QAccessible::InterfaceType type) {
    // The cast to the second base must come before the conversion to void*, which loses the type
    // and with it the pointer adjustment.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList MapTileElement::actionNames() const {
    if (!canvas_) return {};
    return {pressAction()};
}

void MapTileElement::doAction(const QString& name) {
    if (name == pressAction()) press();
}

// ---- The canvas as a group.

MapCanvasAccessible::MapCanvasAccessible(QObject* object, MapCanvas* canvas)
    : QAccessibleObject(object), canvas_(canvas) {}

MapCanvas* MapCanvasAccessible::canvas() const {
    return canvas_.data();
}

// Covers both arrangements: the presented object is the widget itself, or it is a canvas whose
// parent may be a widget. Null when there is neither.
QWidget* MapCanvasAccessible::host() const {
    QObject* presented = object();
    if (!presented) return nullptr;
    if (presented->isWidgetType()) return static_cast<QWidget*>(presented);
    return qobject_cast<QWidget*>(presented->parent());
}

QAccessibleInterface* MapCanvasAccessible::parent() const {
    if (QObject* up = object() ? object()->parent() : nullptr) return QAccessible::queryAccessibleInterface(up);
    return QAccessible::queryAccessibleInterface(qApp);
}

QAccessible::State MapCanvasAccessible::state() const {
    QAccessible::State state;
    state.invisible = canvas() && !canvas()->visible();
    QWidget* widget = host();
    // Without a hosting widget as the presented object, there is no keyboard focus to report, and
    // the canvas's own visibility stands.
    if (!widget || object() != widget) return state;
    // The hosting widget takes the keyboard: arrows, Return, Escape, Copy.
    state.focusable = widget->focusPolicy() != Qt::NoFocus;
    state.focused = widget->hasFocus();
    state.invisible = !widget->isVisible();
    return state;
}

QWindow* MapCanvasAccessible::window() const {
    QWidget* widget = host();
    return widget ? widget->window()->windowHandle() : nullptr;
}

QAccessibleInterface* MapCanvasAccessible::child(int index) const {
    if (!canvas() || index < 0) return nullptr;
    const auto& elements = canvas()->tileElements();
    return size_t(index) < elements.size() ? elements[size_t(index)] : nullptr;
}

int MapCanvasAccessible::childCount() const {
    return canvas() ? int(canvas()->tileElements().size()) : 0;
}

int MapCanvasAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!canvas()) return -1;
    const auto& elements = canvas()->tileElements();
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] == child) return int(i);
    }
    return -1;
}

QAccessibleInterface* MapCanvasAccessible::focusChild() const {
    return canvas() ? canvas()->focusedElement() : nullptr;
}

// Takes screen coordinates, as the elements' rect() gives them. The first hit wins; a point on a
// tile without an element gives null.
QAccessibleInterface* MapCanvasAccessible::childAt(int x, int y) const {
    for (int i = 0, n = childCount(); i < n; ++i) {
        QAccessibleInterface* element = child(i);
        if (element->rect().contains(x, y)) return element;
    }
    return nullptr;
}

QString MapCanvasAccessible::text(QAccessible::Text type) const {
    if (!canvas()) return {};
    switch (type) {
    case QAccessible::Name: return canvas()->accessibleName();
    case QAccessible::Value: return canvas()->accessibleValue();
    case QAccessible::Description: return QStringLiteral("map");
    default: return {};
    }
}

QRect MapCanvasAccessible::rect() const {
    // On screen where its hosting widget is.
    QWidget* widget = host();
    if (!widget) return {};
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace varnel
