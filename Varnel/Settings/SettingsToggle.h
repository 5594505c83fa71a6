#pragma once
// One switch of the settings form: its title at the leading edge in the
// body role and a switch at the trailing edge, accent-filled while on. A
// checkable button: a click anywhere on the row, or Space with the focus,
// turns it. A disabled toggle draws at 0.45 opacity and keeps its value.
// For assistive technology it is a check box named by its title. Main
// thread.

#include <QAbstractButton>

namespace varnel {

class SettingsToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsToggle(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int switchWidth = 34, switchHeight = 20;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool keyboardFocus_ = false;
};

}  // namespace varnel
