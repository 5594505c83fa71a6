#pragma once
// What the map canvas and the outline of one window tell each other: while
// the canvas animates a zoom into a folder, the outline keeps its rows (the
// table under the animation stays still) and catches up once the zoom ends.
//
// Both views follow the window's MapState; the window makes the map before
// the outline, so the canvas hears a change first and holds the outline
// (`hold`) before the outline hears of it. The outline then defers its
// refresh while `held`, and `released` tells it to catch up. Whoever makes
// both views makes one hand-over and gives it to each; a view without one
// neither holds nor waits.
//
// GUI thread only.

#include <QObject>

namespace varnel {

class MapHandOver final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a zoom runs and the outline defers its refresh.
    bool held() const { return held_; }
    // Set by the canvas when a zoom-in starts.
    void hold() { held_ = true; }
    // Ends the hold and tells the outline to catch up; nothing when not held.
    void release();
    // Ends the hold without telling: the change that dropped the zoom (new
    // content, a zoom elsewhere) reaches the outline after the canvas anyway.
    void cancel() { held_ = false; }

Q_SIGNALS:
    void released();

private:
    bool held_ = false;
};

}  // namespace varnel
