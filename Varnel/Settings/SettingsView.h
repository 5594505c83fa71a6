#pragma once
// The settings window: one grouped form, 520 wide, its height following its
// content. Its sections, in order: Updates (only with an update
// controller), Panel (the tray icon with free space), Low-disk alert (with
// the alerts since the start), Privileged helper, Measurements. Each toggle
// writes its key to app storage at once and follows the key when another
// window or the tray writes it; the form keeps no state of its own. Each
// time it is shown it reads the helper's state afresh and then checks that
// the helper starts. Main thread.

#include <string>
#include <vector>

#include <QString>
#include <QWidget>

namespace varnel {

class AppModel;
class AppStorage;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, AppStorage& storage, QWidget* parent = nullptr);

    static constexpr int formWidth = 520;

    // "Alerted: " and the history joined by ", ", newest first, or the
    // sentence for none.
    static QString historyLine(const std::vector<std::string>& history);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();

    AppModel& model_;
};

}  // namespace varnel
