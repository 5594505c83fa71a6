#pragma once
// The start window's content, where every exploration begins: on first run
// the welcome panel; afterwards one scrolling list of the access banner,
// the app model's message, the "Volumes" grid of volume cards and cards of
// disconnected volumes, and the "Folders" box of saved folder scans (or the
// drop zone when there are none). It scans nothing itself: every request
// goes to the app model, and the window closes itself 0.2 s after each
// hand-over. It takes dropped folders (only the first of several), asks
// before removing a saved scan, and reports a removal that fails. When
// shown it hands the open-window action to the app model. It announces its
// first painted frame (the launch benchmark measures up to it).
//
// The list is made once and filled in place when the app model changes (the
// changes of one moment together): a card or folder row stays for as long as
// its volume or saved scan is listed and shows its newest record, so the
// keyboard focus and the hover stay where they are; a card or row that goes
// hands the keyboard on to the next control. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "Varnel/Model/ScanIntent.h"
#include "VarnelCore/Saved/SavedScan.h"

#include <QMessageBox>
class QScrollArea;
class QVBoxLayout;

namespace varnel {

class AdaptiveGrid;
class AppModel;
class AppStorage;
class DisconnectedCardView;
class Eyebrow;
class FolderRowView;
class KitText;
class StyledButton;
class VolumeCardView;
class WelcomeView;

class StartView : public QWidget {
    Q_OBJECT
public:
    StartView(AppModel& model, AppStorage& storage, QWidget* parent = nullptr);

    static constexpr int minimumWidth = 720, minimumHeight = 520;
    // Milliseconds from a hand-over to the window closing.
    static constexpr int closeDelay = 200;

    // Runs `dismiss` after `milliseconds`; a precise single-shot timer on
    // this view unless a test drives the time itself.
    using Scheduler = std::function<void(int milliseconds, std::function<void()> dismiss)>;
    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    // A drop or an opened URL: the first URL goes to the app model when it
    // names a local path; true (and the window closes soon) when the model
    // took it as a folder to scan. Other URLs are ignored.
    bool take(const QList<QUrl>& urls);
    // A path the system opens with the application (raw bytes, already
    // checked as a path): to the app model, and the window closes soon when
    // the model took it as a folder to scan; else it stays and says what was
    // wrong with the path.
    bool open(const std::string& path);

    // The caption of a folder row.
    static QString folderCaption(const SavedScan& saved, bool connected,
                                 const QDateTime& now = QDateTime::currentDateTime());

    // Asks whether to remove `saved` (the confirmation dialog, not modal).
    void askToRemove(const SavedScan& saved);
    QMessageBox* removalDialog() const { return removalDialog_; }
    const std::optional<SavedScan>& removing() const { return removing_; }
    bool showsWelcome() const { return welcome_ != nullptr; }
    WelcomeView* welcome() const { return welcome_; }

Q_SIGNALS:
    void firstPainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void leaveWelcome();
    void showList();
    QWidget* makeList();
    // Shows the app model's lists in place: a card or row is kept for as
    // long as its volume or saved scan is listed, and filled anew.
    void fillList();
    void orderTabs();
    void request(const std::string& rootPath, const ScanIntent& intent);
    void showSaved(const SavedScan& saved, const ScanIntent& intent);
    void remove(const SavedScan& saved);
    void closeLater();

    AppModel& model_;
    AppStorage& storage_;
    Scheduler scheduler_;
    bool leftWelcome_ = false;
    std::optional<SavedScan> removing_;
    // Why the last removal failed; cleared by one that succeeds.
    std::optional<QString> removalFailure_;
    WelcomeView* welcome_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    StyledButton* chooseFolder_ = nullptr;
    QPointer<QMessageBox> removalDialog_;
    bool painted_ = false;
    bool fillQueued_ = false;

    // The list, made once: the lines above the volumes (made the first time
    // they are needed), the volume cards and cards of disconnected volumes in
    // the grid, and the folder rows in their box (or the drop zone).
    QVBoxLayout* list_ = nullptr;
    KitText* message_ = nullptr;
    KitText* failure_ = nullptr;
    KitText* refused_ = nullptr;  // the app model's refusedFolder
    Eyebrow* volumesTitle_ = nullptr;
    AdaptiveGrid* grid_ = nullptr;
    std::vector<VolumeCardView*> cards_;
    std::vector<DisconnectedCardView*> away_;
    QWidget* dropZone_ = nullptr;
    QWidget* folderBox_ = nullptr;
    std::vector<FolderRowView*> rows_;
};

}  // namespace varnel
