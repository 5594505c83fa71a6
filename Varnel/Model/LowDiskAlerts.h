#pragma once
// Warns once when a volume falls below 10 % free, with a desktop
// notification whose click opens the volume's saved scan.
//
// Each volume card id is armed or alerted. A check that sees less than a
// tenth free alerts an armed volume (notifying only while alerts are on);
// more than 12 % free, or a capacity below 1 byte, arms it again; in
// between nothing changes, so a volume hovering near the line is not
// alerted again and again. The alerted ids outlive the program in
// `VarnelLowDiskAlerted` (sorted), so a volume already low at the last
// quit is not alerted at the next start. The history of alert lines lives
// in memory only.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>

#include "Varnel/Platform/DesktopNotifications.h"
#include "Varnel/Model/VolumeCard.h"

namespace varnel {

class AppModel;
class AppStorage;

class LowDiskAlerts : public QObject {
    Q_OBJECT
public:
    // `storage` keeps the alerted ids (none: they live in memory only);
    // `notifications` posts them (none: nothing is posted, the state still
    // moves). Both must outlive this object.
    LowDiskAlerts(AppStorage* storage, DesktopNotifications* notifications, QObject* parent = nullptr);

    // The check of every refresh of the volume cards: updates the alerted
    // ids, notifies the newly low volumes when `enabled`, keeps the ids,
    // puts a line per notified volume before the history, and returns the
    // names of the volumes notified now (none when not `enabled`).
    std::vector<std::string> check(const std::vector<VolumeCard>& volumes, bool enabled);

    // One step of the state, without notifying or keeping anything: the
    // alerted ids after seeing `volumes`, and the volumes that became low
    // (in card order).
    struct Step {
        std::set<std::string> alerted;
        std::vector<const VolumeCard*> fallen;
    };
    static Step step(std::set<std::string> alerted, const std::vector<VolumeCard>& volumes);

    // What a volume's notification says: "<name> is almost full", "<free>
    // free (<percent> %). Open Varnel to see what's using the space.", a
    // click that opens Varnel with the volume's scan root.
    static DesktopNotification notification(const VolumeCard& card, const QLocale& locale = QLocale());
    // Free as a whole percentage of the capacity, rounded half to even in
    // the locale's digits; "100" below a capacity of 1 byte.
    static QString percentFree(const VolumeCard& card, const QLocale& locale = QLocale());
    static constexpr const char* identifierPrefix = "low-disk ";

    const std::vector<std::string>& history() const { return history_; }  // newest first, at most five
    const std::set<std::string>& alerted() const { return alerted_; }

    // The model whose `showVolume` a click calls; held weakly.
    void setApp(AppModel* app);
    AppModel* app() const;

    // The time of the history lines; the clock in tests.
    std::function<QTime()> now = [] { return QTime::currentTime(); };

private:
    void clicked(const QString& identifier, const QVariantMap& userInfo);

    AppStorage* storage_;
    DesktopNotifications* notifications_;
    QPointer<AppModel> app_;
    std::set<std::string> alerted_;
    std::vector<std::string> history_;
};

}  // namespace varnel
