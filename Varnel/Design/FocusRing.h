#pragma once
// The keyboard focus of a view that draws none of its own until something
// in it is selected (the map, the outline, the inspector): a ring in the
// accent colour inside the edge of `host`, on an overlay above it that
// takes no pointer and is no part of the accessibility tree. It shows while
// `watched` has the focus and follows the host's size. Main thread.

#include <QPointer>
#include <QWidget>

namespace varnel {

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // `radius`: of the ring's corners, as the host's own rounding.
    FocusRing(QWidget* watched, QWidget* host, qreal radius = 10);

    static constexpr qreal width = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> watched_;
    qreal radius_;
};

}  // namespace varnel
