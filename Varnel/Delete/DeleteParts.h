#pragma once
// The small piece the delete toast is made of that the kit does not have:
// the spinner of a put-back. (Its symbols are the kit's, drawn by
// SymbolView.) Main thread.

#include <QWidget>

class QTimer;

namespace varnel {

// A small indeterminate progress indicator: an arc turning in the accent
// colour while it is on screen (hidden, it does not wake the program).
class DeleteSpinner : public QWidget {
    Q_OBJECT
public:
    explicit DeleteSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

}  // namespace varnel
