#pragma once
// The canvas's frame counters and the line that reports them when a zoom
// ends. A plain value of the GUI thread.

#include <cstdint>

#include <QLocale>
#include <QString>

namespace varnel {

struct MapFrameStats {
    int64_t draws = 0;           // frames drawn
    double longestWork = 0;      // seconds, the canvas's longest work on one frame
    int64_t animatedFrames = 0;  // frames drawn during a zoom
    int64_t missed = 0;          // animated frames that came late
    double lastAnimated = 0;     // media seconds of the last animated frame; 0 for none

    // "120 frames, 42 animated, 1 missed, longest 7.35 ms", the time with
    // two decimals in `locale`.
    QString text(const QLocale& locale = QLocale()) const {
        return QStringLiteral("%1 frames, %2 animated, %3 missed, longest %4 ms")
            .arg(draws)
            .arg(animatedFrames)
            .arg(missed)
            .arg(locale.toString(longestWork * 1000, 'f', 2));
    }
};

}  // namespace varnel
