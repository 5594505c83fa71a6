#pragma once
// The space meter: parts laid from the leading end of a capsule track, in
// the order given. The meter shows exactly the fractions it is handed; it
// never drops, merges, rounds or normalises parts. Widgets on the main
// thread; the geometry functions are pure.

#include <vector>

#include <QWidget>

#include "Varnel/Design/Palette.h"

namespace varnel {

struct MeterPart {
    double fraction = 0;            // of the bar's width
    const Palette::Color* color = &Palette::kindOther;  // unused when hatched
    bool hatched = false;
};

// Where each part lies along a bar `width` long: x of its leading edge and
// its width. A part is `fraction` × width below 1, the whole width from 1
// up or when not a number, never below 0; with two or more parts they are
// 1 apart. Parts are not shortened to make room for the gaps, so what runs
// past the trailing end is cut off by the capsule.
struct MeterSpan {
    double x, width;
    friend bool operator==(const MeterSpan&, const MeterSpan&) = default;
};
std::vector<MeterSpan> meterSpans(const std::vector<MeterPart>& parts, double width);

// What the meter reports to assistive technology, out of 1: the sum of the
// fractions, hatched parts included, clamped to 0 ... 1; 0 when not a number.
double meterValue(const std::vector<MeterPart>& parts);

class Meter : public QWidget {
    Q_OBJECT
public:
    Meter(std::vector<MeterPart> parts, int height, QWidget* parent = nullptr);

    const std::vector<MeterPart>& parts() const { return parts_; }
    // New parts, for a meter that follows a running count.
    void setParts(std::vector<MeterPart> parts);
    double value() const { return meterValue(parts_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MeterPart> parts_;
    int height_;
};

}  // namespace varnel
