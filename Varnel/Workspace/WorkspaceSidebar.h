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
// The sections keep their widgets: a change of the models sets their texts,
// figures and states in place. A section is made again only when the parts
// it needs change (a scan opens or ends, a line or a button comes or goes),
// so the keyboard focus, the hover and the accessible objects stay. Legend
// rows are reused in place, the first row for the largest kind.
//
// GUI thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Map/MapTree.h"

class QAbstractButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace varnel {

class AppStorage;
class GroupedSection;
class KitText;
class Meter;
class NotReadList;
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
    // The list of the folders the scan could not read, while the count
    // shows it; null otherwise.
    NotReadList* notReadList() const;

Q_SIGNALS:
    // "Scan as Administrator…" under the folders not read: the open scan's
    // root, its title and whole bytes, as the scan model takes them.
    void administratorScanRequested(const std::string& root, const std::string& title, int64_t used);
    // Places where Tab stops came or went (a section or a row was made or
    // removed); the sidebar has put its own in order again.
    void stopsChanged();

private:
    // The parts the summary section needs now; a section of the same parts
    // is filled in place.
    struct SummaryShape {
        enum class Of { none, volume, progress } of = Of::none;
        bool meter = false, notRead = false, offersAdministratorScan = false, measurements = false;
        std::array<bool, 3> readouts{};
        friend bool operator==(const SummaryShape&, const SummaryShape&) = default;
    };

    // Brings every section in line with the models.
    void refresh();
    void addExplore();
    void showExplore();
    // Each returns whether it made or removed a place Tab stops at.
    bool showLegend();
    bool showSummary();
    bool showFeedback();
    SummaryShape summaryShape() const;
    void addVolume(GroupedSection& section, const SummaryShape& shape);
    void addProgress(GroupedSection& section);
    void addReadouts(GroupedSection& section, const SummaryShape& shape);
    void fillVolume(const OpenScan& open);
    void fillReadouts();
    // Puts a section in the column after `after`, or takes one out.
    void place(QWidget* section, QWidget* after);
    void retire(QWidget* section);
    void orderStops();
    void restartKinds();
    void runKinds();
    void showLight();
    void showProgress();
    // Shows the folders not read under their count, in a list that fits
    // the window, grouped by why; one chosen is shown in the map and outline.
    void showNotRead();
    void scheduleTick();

    ScanModel& model_;
    AppStorage* storage_;
    std::string startupName_;
    bool helperReady_ = false;
    Now now_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    GroupedSection* explore_ = nullptr;
    GroupedSection* legend_ = nullptr;
    GroupedSection* summary_ = nullptr;
    QWidget* feedback_ = nullptr;
    std::optional<Kinds> kinds_;
    QString kindsKey_;
    bool kindsQueued_ = false;
    uint64_t kindsSerial_ = 0;  // raised by every restart; an older task's answer is dropped
    struct LegendRow {
        SidebarRow* row;
        MapSlot slot;
        std::string title;  // as the light names it
    };
    std::vector<LegendRow> legendRows_;
    std::vector<std::pair<SidebarRow*, ExploreView>> exploreRows_;
    // The parts of the summary section on show (null where it has none).
    SummaryShape summaryShape_;
    Meter* meter_ = nullptr;
    KitText* free_ = nullptr;
    KitText* found_ = nullptr;
    // The count of folders not read, which shows them in a list.
    QAbstractButton* notRead_ = nullptr;
    QPointer<NotReadList> notReadList_;
    QAbstractButton* administratorScan_ = nullptr;
    KitText* measurements_ = nullptr;
    std::array<KitText*, 3> readouts_{};
    KitText* progressFound_ = nullptr;
    KitText* rate_ = nullptr;
    KitText* seconds_ = nullptr;
    QTimer* tick_;
};

}  // namespace varnel
