#pragma once
// The transparent overlay above the map that draws each large tile's name
// and size. The canvas decides which tiles get labels and how they look
// (MapLabel, MapLabelPlacement); this only paints them, in one pass,
// skipping those outside the area being repainted. It takes no mouse
// events, so clicks, drags and hovering reach the map beneath.
//
// GUI thread only.

#include <vector>

#include <QWidget>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapLabel.h"

namespace varnel {

class MapLabels final : public QWidget {
    Q_OBJECT
public:
    explicit MapLabels(QWidget* parent = nullptr);

    // Replaces the whole list and repaints.
    void setLabels(std::vector<MapLabel> labels);
    const std::vector<MapLabel>& labels() const { return labels_; }
    void setAppearance(Appearance appearance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MapLabel> labels_;
    Appearance appearance_;
};

}  // namespace varnel
