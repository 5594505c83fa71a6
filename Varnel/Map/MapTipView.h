#pragma once
// The hover card: a tile's name, its size and kind, and its path (shortened
// in the middle) on a translucent rounded card with a hairline edge and a
// soft shadow. The widget includes a transparent margin of tipMargin on
// every side for the shadow, and never takes the pointer, so hovering goes
// on in the canvas beneath. The canvas decides what it says and where it
// goes (MapCanvas::tip, tipFrame); its host gives the widest and narrowest
// the card may be. GUI thread only.

#include <QWidget>

#include "Varnel/Map/MapTip.h"

namespace varnel {

class MapTipView final : public QWidget {
    Q_OBJECT
public:
    explicit MapTipView(QWidget* parent = nullptr);

    // The card's texts and its width limits (logical pixels, without the
    // margins); it is as wide as its text needs within them.
    void set(const MapTipInfo& info, double widest, double narrowest);
    const MapTipInfo& info() const { return info_; }
    // The lines drawn: name, detail and, when there is a path, the path
    // shortened in the middle to the card's width.
    QStringList lines() const;

    QSize sizeHint() const override;

    static constexpr int padX = 10, padY = 8, spacing = 2, cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MapTipInfo info_;
    double width_ = 0;  // the card's, without margins
};

}  // namespace varnel
