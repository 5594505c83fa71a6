#pragma once
// The updates row of the settings window: an arrow in a ring (filled, in
// the accent colour, while an update waits), the headline (the waiting
// version, else when the last check was, else that none was made) over a
// note on how updates come, the Check Now button (Show Update… while one
// waits; both run the update check and are disabled while no check can
// start), and the two update settings, the second disabled while automatic
// checks are off. It follows the mirror's properties and writes the
// toggles straight back into it, changing its widgets in place (the check
// button changes the state it shows from inside its own click); the
// relative date is refreshed each minute while shown. Main thread.

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class QTimer;

namespace varnel {

class KitText;
class SettingsToggle;
class StyledButton;
class Updates;

class UpdatesCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesCard(Updates& updates, QWidget* parent = nullptr);

    // The headline for what the mirror holds, at `now`.
    static QString headline(const std::optional<QString>& waiting, const std::optional<QDateTime>& lastChecked,
                            const QDateTime& now);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void follow();

    Updates& updates_;
    // The ring, plain and filled: one of the two is shown.
    QWidget* icon_ = nullptr;
    QWidget* waitingIcon_ = nullptr;
    KitText* title_ = nullptr;
    StyledButton* check_ = nullptr;  // Check Now, or Show Update… while one waits
    SettingsToggle* checks_;
    SettingsToggle* installs_;
    QTimer* minute_;
};

}  // namespace varnel
