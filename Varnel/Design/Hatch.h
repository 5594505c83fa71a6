#pragma once
// Hatched space: thin stripes rising at 45 degrees, 5 apart, with a border,
// all in the colour of kind "other". It marks space nothing accounts for,
// inside meters and as the dot beside the word for it. Decorative: hidden
// from assistive technology. Main thread.

#include <vector>

#include <QWidget>

class QPainter;

namespace varnel {

// The x where each stripe starts on the bottom edge of a w × h hatch; a
// stripe runs from (x, h) to (x + h, 0). From −h, every 5, while below w + h.
std::vector<double> hatchStripeStarts(double width, double height);

// Paints a hatch filling `rect` (clipped to it).
void paintHatch(QPainter& painter, const QRectF& rect);

class Hatch : public QWidget {
    Q_OBJECT
public:
    explicit Hatch(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 10 × 10 rounded square in a kind's colour (kind colour rule of the
// palette). Decorative: the text beside it names the kind.
class KindDot : public QWidget {
    Q_OBJECT
public:
    explicit KindDot(uint8_t kind, QWidget* parent = nullptr);
    uint8_t kind() const { return kind_; }
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint8_t kind_;
};

// A hatch in the shape of a `KindDot`, standing for unaccounted space.
class UnaccountedDot : public QWidget {
    Q_OBJECT
public:
    explicit UnaccountedDot(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
