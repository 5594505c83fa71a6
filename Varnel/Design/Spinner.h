#pragma once
// The kit's small indeterminate progress spinner. Main thread.

#include <QWidget>

class QTimer;

namespace varnel {

// A small indeterminate progress spinner: twelve spokes fading round. It
// turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int step_ = 0;
    QTimer* timer_;
};

}  // namespace varnel
