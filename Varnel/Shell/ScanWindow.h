#pragma once
// The window of one scan. For now it shows which target it is for and, in
// one line, the state of its model (scanning with progress, opening, the
// open scan, the message); the map, outline and panes come with the scan
// window proper. What it does already is its part in routing: when first shown it
// hands over the open-window action, creates its model once, registers it,
// and performs the parked intent (or opens the saved scan and reopens the
// folders kept in its scene storage); when it goes, it unregisters and
// closes and releases its model, which lives on until its scan has ended.
// Main thread.

#include <QWidget>

#include "Varnel/Platform/OpenWindowAction.h"
#include "Varnel/Shell/ScanWindowKey.h"

class QLabel;

namespace varnel {

class AppModel;
class AppStorage;
class ScanModel;

class ScanWindow : public QWidget {
    Q_OBJECT
public:
    ScanWindow(AppModel& app, AppStorage& storage, ScanWindowKey key, OpenWindowAction openWindow,
               QWidget* parent = nullptr);
    ~ScanWindow() override;

    ScanModel* model() const { return model_; }
    const ScanWindowKey& key() const { return key_; }

    // The scene storage key of the folders zoomed into, one name per line.
    static constexpr const char* folderKey = "varnel.folder";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    AppModel& app_;
    AppStorage& storage_;
    ScanWindowKey key_;
    OpenWindowAction openWindow_;
    ScanModel* model_ = nullptr;
    QLabel* title_;
    QLabel* status_;
};

}  // namespace varnel
