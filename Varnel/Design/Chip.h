#pragma once
// A filter chip: `title` and a small chevron in a capsule, 24 high and as
// wide as its label; a click (or Return, Enter or Space) opens a menu whose
// items `content` builds afresh each time, each carrying its own action.
// `on` only changes the colours. Title and state may change while shown
// (a filter chosen in its menu). Main thread.

#include <functional>

#include <QAbstractButton>

class QMenu;

namespace varnel {

class Chip : public QAbstractButton {
    Q_OBJECT
public:
    Chip(const QString& title, bool on, std::function<void(QMenu&)> content, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);
    void setTitle(const QString& title);

    static constexpr int height = 24, inset = 10, gap = 4, chevron = 7;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void openMenu();

    bool on_;
    std::function<void(QMenu&)> content_;
    bool keyboardFocus_ = false;
};

}  // namespace varnel
