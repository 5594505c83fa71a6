#pragma once
// The start window's content. For now a plain list of the volume cards and
// "Choose Folder…"; the designed start window replaces it. When shown it
// hands the open-window action to the app model, so requests that waited
// for a window are routed. It announces its first painted frame (the
// launch benchmark measures up to it). Main thread.

#include <QWidget>

#include "Varnel/Platform/OpenWindowAction.h"

class QVBoxLayout;

namespace varnel {

class AppModel;

class StartView : public QWidget {
    Q_OBJECT
public:
    StartView(AppModel& model, OpenWindowAction openWindow, QWidget* parent = nullptr);

    static constexpr int minimumWidth = 720, minimumHeight = 520;

Q_SIGNALS:
    void firstPainted();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showVolumes();

    AppModel& model_;
    OpenWindowAction openWindow_;
    QVBoxLayout* cards_;
    bool painted_ = false;
};

}  // namespace varnel
