#pragma once
// The map for assistive technology: the canvas logic as a group named for
// the folder shown, whose value names the selection, and one pressable
// element per large tile (which the canvas chooses, labels and places); the
// map pane's lines of text as static text.
// The widget that hosts the canvas parents the canvas object and presents
// the group itself: its interface is the group (with the widget's focus,
// visibility and place on screen), and the hosted canvas object has none of
// its own, so clients meet one map, not two.
//
// The selected tile's element is selected, and focused while the map has
// the keyboard focus; moving the selection posts the selection and focus
// events an item view posts (MapCanvas::announceSelection).
//
// An element holds its canvas weakly. Pressing one whose canvas is gone, or
// whose layout has been replaced, selects nothing and says so: the press
// reports failure (doAction has no result in Qt, so `press()` returns it,
// and such an element is invalid and offers no action).
//
// Threading: GUI thread only, like the canvas.

#include <cstdint>

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QPointer>
#include <QRectF>
#include <QString>

namespace varnel {

class MapCanvas;

// Installs the accessibility factory of the map's objects, once.
void ensureMapAccessibility();

class MapTileElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // `frame` is the tile's rectangle in the canvas's view space (logical
    // pixels, origin top left); `layoutSerial` the canvas's count of
    // installed layouts when the element was made.
    // `own`: the element stands for `node` itself, not for the smaller
    // items gathered in that folder.
    MapTileElement(MapCanvas* canvas, uint32_t node, QString label, QRectF frame, int64_t layoutSerial,
                   bool own = true);

    uint32_t node() const { return node_; }
    bool standsForNode() const { return own_; }
    const QRectF& frame() const { return frame_; }
    // Selects the tile's node, as a single click on the tile does; false
    // when the canvas is gone or shows another layout now.
    bool press();

    // QAccessibleInterface
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<MapCanvas> canvas_;
    uint32_t node_;
    QString label_;
    QRectF frame_;
    int64_t layoutSerial_;
    bool own_;
};

// The canvas logic as a group: name "Map" or "Map of <folder>", the
// selection as its value, the tile elements as its children. `object` is
// the hosting widget, or the canvas itself where no widget hosts it.
class MapCanvasAccessible final : public QAccessibleObject {
public:
    MapCanvasAccessible(QObject* object, MapCanvas* canvas);

    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    // The selected tile's element while the map has the keyboard focus.
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override;
    QWindow* window() const override;

private:
    MapCanvas* canvas() const;
    QWidget* host() const;

    QPointer<MapCanvas> canvas_;
};

}  // namespace varnel
