#pragma once
// The settings window: for now the three switches, each bound to its key
// in app storage and following changes made elsewhere. Main thread.

#include <QWidget>

namespace varnel {

class AppModel;
class AppStorage;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, AppStorage& storage, QWidget* parent = nullptr);
};

}  // namespace varnel
