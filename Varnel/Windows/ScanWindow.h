#pragma once
// The window of one scan target. `make` is how one comes to be: it creates
// the window's model, registers it with the app model and starts it on the
// intent it was asked for (or opens the saved scan and zooms back into the
// folders its scene storage kept), then builds the window around it, so the
// scan runs while the views are made. When the window goes, it unregisters,
// closes and releases its model, which lives on until its scan has ended.
//
// Its content follows the model, first match wins: the scan view while a
// scan runs or is open, the opening view while a saved scan opens, else the
// not-scanned view. The user
// cannot close it while a scan runs (close control, Ctrl+W); `dismiss`
// closes it anyway. It keeps the zoomed folders of an open scan in its
// scene storage, asks what to do when a scan made as administrator cannot
// be rescanned through the helper, and takes open events while in front.
// Main thread.

#include <functional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Windows/ScanTitles.h"
#include "Varnel/Model/ScanWindowKey.h"

class QAction;
class QMessageBox;
class QStackedWidget;
class QTimer;
class QToolBar;

namespace varnel {

class AppModel;
class AppStorage;
class ExploreCommands;
class MenuBar;
class NotScannedView;
class OpeningView;
class ScanModel;
class ScanToolbar;
class ScanView;

class ScanWindow : public QMainWindow {
    Q_OBJECT
public:
    // Makes the window's model; the app model's store and the system clock
    // when empty (tests give their own).
    using ModelFactory = std::function<ScanModel*(AppModel& app, const ScanWindowKey& key)>;

    // The window of `key` with its model, registered and started on
    // `intent` (none: the key's saved scan, with the folders kept).
    static ScanWindow* make(AppModel& app, AppStorage& storage, const ScanWindowKey& key,
                            const std::optional<ScanIntent>& intent, ModelFactory makeModel = {},
                            QWidget* parent = nullptr);
    // Around a model that is registered and started already.
    ScanWindow(AppModel& app, AppStorage& storage, ScanModel* model, QWidget* parent = nullptr);
    ~ScanWindow() override;

    ScanModel* model() const { return model_; }
    const ScanWindowKey& key() const { return key_; }

    // The scene storage key of the folders zoomed into.
    static constexpr const char* folderKey = "varnel.folder";
    static constexpr int minimumWidth = 960, minimumHeight = 600;
    // Seconds between renewals of the clock the subtitle's date is read against.
    static constexpr int clockSeconds = 30;

    enum class Content { scan, opening, notScanned };
    // Which content a model in this state shows.
    static Content content(const ScanModel* model);
    Content shownContent() const;
    QWidget* contentWidget() const;

    // Closes the window even while a scan runs: "Stop and Go Back", and
    // the application when it quits.
    void dismiss();
    // The application quits: the window closes whatever runs, and keeps its
    // scene storage for the next start.
    void setQuitting() { quitting_ = true; }
    // Whether the user may close the window now.
    bool canClose() const;
    QAction* closeAction() const { return closeAction_; }
    MenuBar* menus() const { return menus_; }

    // A folder opened with the application while this window is in front.
    bool openPath(const std::string& path);

    ScanToolbar* toolbar() const { return toolbar_; }
    // The explore commands of this window, for its menus.
    ExploreCommands* exploreCommands() const { return explore_; }
    QMessageBox* helperAlert() const;
    // The names the map's folder path was last stored as.
    std::vector<std::string> storedFolders() const;
    // Sets the clock the subtitle's date is read against (tests).
    void setClock(const QDateTime& clock);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Coming forward, the window asks whether its scan's file changed on disk.
    void changeEvent(QEvent* event) override;
    // Escape stops a lit kind from anywhere in the window, as the map's
    // caption says: the keys that no view took come here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void showState();
    void showTitles();
    void storePath();
    void askAboutHelper();
    ScanTitles::State titleState() const;

    AppModel& app_;
    AppStorage& storage_;
    ScanWindowKey key_;
    ScanModel* model_;
    bool dismissing_ = false;
    bool quitting_ = false;

    QStackedWidget* stack_;
    ScanView* scanView_ = nullptr;
    OpeningView* opening_ = nullptr;
    NotScannedView* notScanned_ = nullptr;
    QToolBar* bar_ = nullptr;
    ScanToolbar* toolbar_ = nullptr;
    ExploreCommands* explore_ = nullptr;
    QAction* closeAction_ = nullptr;
    MenuBar* menus_ = nullptr;
    QPointer<QMessageBox> alert_;
    QTimer* clockTimer_;
    QDateTime clock_;
};

}  // namespace varnel
