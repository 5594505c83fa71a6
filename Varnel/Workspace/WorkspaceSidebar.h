#pragma once
// The left column of a scan window: the four explore views, then either the
// kinds legend and the summary of the scan on show or the figures of a
// running scan. The summary counts the folders the scan could not read and,
// where the helper can, offers to scan as administrator. It keeps no model data but the legend: the kinds of the folder
// the map shows, filled by the kinds task whenever the map's content, its
// folder or the open scan changes. The task's result arrives on the main
// thread and is applied only while its key is current and the map still
// shows its folder.
//
// The running-scan section ticks once a second on the whole seconds since
// the scan started; its rate is items per whole second and reads 0 during
// the first second.
//
// The explore rows choose the find model's view (Map & Outline also ends a
// search) and show which is on show; Largest Files carries its limit as a
// badge, Quick Wins the bytes that are safe to clear and Unused Apps the
// bytes of the apps listed, once their jobs have answered. Last, while a
// scan is open and the build has a feedback form, the feedback card.
//
// GUI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Map/MapTree.h"

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace varnel {

class AppStorage;
class KitText;
class SidebarRow;

class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    // The window's scan, which it follows; `scan` and `storage` (the
    // settings it reads, or null) must outlive the view.
    WorkspaceSidebar(ScanModel& scan, AppStorage* storage, QWidget* parent = nullptr);
    ~WorkspaceSidebar() override;

    // What the window tells it of the application: the startup volume's
    // name (a scan of the whole system is named by it).
    void setStartupName(std::string name);
    // Whether the privileged helper can scan as administrator: the summary
    // then offers it under the count of folders the scan could not read.
    void setHelperReady(bool ready);

    // The legend on show; absent until the kinds task first answers, and
    // whenever the map has no content or no scan is open.
    struct Kinds {
        uint32_t folder = 0;
        QString title;
        KindList entries;
    };
    const std::optional<Kinds>& kinds() const { return kinds_; }

    // The running-scan clock's time source: the system clock unless a test
    // sets another. Takes effect at the next tick or rebuild.
    using Now = std::function<std::chrono::system_clock::time_point()>;
    void setNow(Now now);
    bool showsMeasurements() const;

Q_SIGNALS:
    // "Scan as Administrator…" under the folders not read: the open scan's
    // root, its title and whole bytes, as the scan model takes them.
    void administratorScanRequested(const std::string& root, const std::string& title, int64_t used);
    // Its rows were made again (Tab's stops among them are new widgets).
    void rebuilt();

private:
    void rebuild();
    void addExplore();
    void showExplore();
    void addLegend();
    void addVolume(const OpenScan& open);
    void addProgress(const RunningScan& running);
    void addReadouts(QWidget* section);
    void restartKinds();
    void runKinds();
    void showLight();
    void showProgress();
    void scheduleTick();

    ScanModel& model_;
    AppStorage* storage_;
    std::string startupName_;
    bool helperReady_ = false;
    Now now_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    std::optional<Kinds> kinds_;
    QString kindsKey_;
    bool kindsQueued_ = false;
    uint64_t kindsSerial_ = 0;  // raised by every restart; an older task's answer is dropped
    std::vector<std::pair<SidebarRow*, MapSlot>> legendRows_;
    std::vector<std::pair<SidebarRow*, ExploreView>> exploreRows_;
    KitText* progressFound_ = nullptr;
    KitText* rate_ = nullptr;
    KitText* seconds_ = nullptr;
    QTimer* tick_;
};

}  // namespace varnel
