#pragma once
// The application's button: a one-line label in the body role on a rounded
// fill, 28 high, coloured by role. A disabled button (or one in a disabled
// container) draws at 0.45 opacity whether pressed or not; an enabled one
// at 0.75 while pressed. The whole shape takes clicks; Tab reaches it and
// Return, Enter or Space press it. It keeps no state of its own: pressed,
// enabled and focus are the platform's. Main thread; the geometry and
// opacity functions are pure.

#include <functional>

#include <QAbstractButton>

namespace varnel {

class StyledButton;

struct VarnelButtonStyle {
    enum class Role { primary, plain, danger };

    Role role = Role::plain;
    bool fullWidth = false;

    // A button with this style that calls `action` when pressed.
    StyledButton* button(const QString& title, std::function<void()> action, QWidget* parent = nullptr) const;

    // Opacity of the whole button.
    static double opacity(bool enabled, bool pressed);
    // Width of a button whose label is `labelWidth` wide when `offered`
    // is the width its container gives it: all of it at full width, else
    // the label plus its insets of 12 on each side.
    static int width(int labelWidth, bool fullWidth, int offered);

    static constexpr int height = 28, inset = 12, radius = 7;

    friend bool operator==(const VarnelButtonStyle&, const VarnelButtonStyle&) = default;
};

class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    const VarnelButtonStyle& style() const { return style_; }
    // Changes the look in place (a button that becomes the prominent one).
    void setButtonStyle(const VarnelButtonStyle& style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend struct VarnelButtonStyle;
    StyledButton(const QString& title, VarnelButtonStyle style, QWidget* parent);

    VarnelButtonStyle style_;
    // The focus ring shows only when focus came from the keyboard, as the
    // platform's own buttons do.
    bool keyboardFocus_ = false;
};

}  // namespace varnel
