#pragma once
// The card that holds the treemap in the scan window: a header row with the
// breadcrumbs of the zoom path on the left and a one-line caption on the
// right, and below it the map. The pane keeps nothing of its own: the crumbs
// follow the state's path and names, and the caption turns into the state's
// notice (in the danger colour) until the next change clears it.
//
// The map itself is the map view (MapView: the canvas widget, or, when no
// renderer can be made, the fallback label that says why), put in by the
// constructor that is given a clock, or later through `setMapView`; until
// then the map's place is empty.
//
// Threading: GUI thread only.

#include <cstdint>
#include <vector>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"
#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"

class QVBoxLayout;

namespace varnel {

class KitText;
class MapState;
class ScanClock;

// One crumb as it is shown: its text, elided to `width` where the row is short.
struct MapCrumbFit {
    QString text;
    double width = 0;
};

// Fits the crumbs of `names` into `available` logical pixels: every crumb but
// the last in `earlier`, the last in `last`, a separator of `separator`
// between neighbours. Earlier crumbs are elided first, from the root on,
// each down to an ellipsis; the last crumb only when nothing else is left
// to give.
std::vector<MapCrumbFit> fitCrumbs(const std::vector<QString>& names, const QFontMetricsF& earlier,
                                   const QFontMetricsF& last, double separator, double available);

// A crumb before the last: a plain button that zooms out to its folder.
class MapCrumbButton final : public QAbstractButton {
    Q_OBJECT
public:
    MapCrumbButton(const QString& name, QWidget* parent = nullptr);
    // The text drawn, the name elided to fit; the accessible name stays whole.
    void setShown(const QString& shown);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString shown_;
    bool keyboardFocus_ = false;  // the focus mark shows only for focus reached by keys
};

// The crumbs of the zoom path, laid out by fitCrumbs at the row's width.
class MapCrumbs final : public QWidget {
    Q_OBJECT
public:
    explicit MapCrumbs(MapState& state, QWidget* parent = nullptr);
    // Makes the crumbs again from the state's path and names.
    void rebuild();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int spacing = 4, chevronWidth = 6;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    MapState& state_;
    std::vector<QString> names_;
    std::vector<QWidget*> crumbs_;    // buttons, then the last crumb's line
    std::vector<QWidget*> chevrons_;  // one after each button
};

class MapPane final : public QWidget {
    Q_OBJECT
public:
    // An empty map slot, for a view put in later.
    explicit MapPane(MapState& state, QWidget* parent = nullptr);
    // With the map view on `state` in place; `clock` must outlive the pane.
    MapPane(MapState& state, const ScanClock& clock, QWidget* parent = nullptr);

    // The hint the scan view computed for the map; the notice takes its
    // place while there is one.
    void setCaption(const QString& caption);
    // The map's view: the canvas's surface, or the fallback label. The pane
    // takes ownership; a previous view is deleted.
    void setMapView(QWidget* view);
    QWidget* mapView() const { return view_; }
    // What the map's canvas shares with the window's outline and scan
    // model (MapCanvas::setHandOver, setMeasurements); handed to the canvas
    // now and to each view put in later.
    void share(MapHandOver* handOver, MapMeasurements* measurements);
    // Where the map goes: an empty widget until the map's view is put in.
    QWidget* mapSlot() const { return slot_; }

    static constexpr int headerHeight = 34, padding = 12, radius = 12, mapInset = 8;

Q_SIGNALS:
    // The map view's requests, passed on for the window to answer.
    void contextMenuRequested(const std::vector<uint32_t>& nodes, QPoint globalPos);
    void dragRequested(uint32_t node);
    void quickLookRequested();
    void openRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCaption();

    MapState& state_;
    MapCrumbs* crumbs_;
    KitText* caption_;
    QWidget* slot_;
    QVBoxLayout* slotLayout_;
    QPointer<QWidget> view_;
    QPointer<MapHandOver> handOver_;
    QPointer<MapMeasurements> measurements_;
    QString captionText_;
};

}  // namespace varnel
