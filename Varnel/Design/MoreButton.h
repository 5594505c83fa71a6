#pragma once
// The borderless "More" button of a card or row: an ellipsis in a ring
// that opens its menu. Tab reaches it; Return, Enter or Space open it.

#include <QSize>
#include <QToolButton>

class QMenu;
class QPaintEvent;

namespace varnel {

class MoreButton : public QToolButton {
    Q_OBJECT
public:
    explicit MoreButton(QMenu* menu, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
