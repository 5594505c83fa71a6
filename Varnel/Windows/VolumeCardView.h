#pragma once
// The start window's volume cards: `VolumeCardView` for a mounted volume
// (space by kind as its last saved scan found it, used and free space now,
// a low-space warning, its scan line and its actions) and
// `DisconnectedCardView` for a saved whole-volume scan whose drive is away.
// Neither keeps state: everything shown comes from the record handed in,
// and every action goes out through a callback, except showing the volume
// in the file manager, which the card asks itself. Main thread.

#include <functional>
#include <string>
#include <vector>

#include <QDateTime>

#include "Varnel/Design/Card.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Model/VolumeCard.h"

class QMenu;

namespace varnel {

namespace VolumeCardParts {

// max(0, capacity − used), in bytes.
int64_t freeBytes(const VolumeCard& volume);
// Less than a tenth of a capacity of at least 1 byte is free; exactly a
// tenth is not low.
bool isLow(const VolumeCard& volume);
// The meter of a mounted volume: one danger part of used ÷ capacity when
// low; one muted part of used ÷ capacity without a saved scan or kind
// bytes; else the kinds largest first (ties in kind order), the system and
// other volumes, and hatched unaccounted space, each ÷ max(capacity, 1),
// keeping only parts above 0.002.
std::vector<MeterPart> volume(const VolumeCard& volume);
// The meter of a disconnected volume: the kind parts alone, ÷ max(whole
// bytes, 1), parts above 0.002; empty without kind bytes.
std::vector<MeterPart> disconnected(const SavedScan& saved);

}  // namespace VolumeCardParts

using ShowAction = std::function<void(const std::string& scanRoot, const ScanIntent& intent)>;

class VolumeCardView : public Card {
    Q_OBJECT
public:
    VolumeCardView(const VolumeCard& volume, bool helperReady, bool administratorBusy, ShowAction show,
                   std::function<void(const SavedScan&)> remove, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }

private:
    QMenu* menu_;
};

class DisconnectedCardView : public Card {
    Q_OBJECT
public:
    DisconnectedCardView(const SavedScan& saved, const QString& title, std::function<void()> open,
                         std::function<void()> remove, QWidget* parent = nullptr);
};

// Shared by the cards and the folder rows of the start window.
namespace CardTexts {
// A saved scan's `updated` date relative to now.
QString updated(const SavedScan& saved);
QString updated(const SavedScan& saved, const QDateTime& now);
// Milliseconds until `updated` may read otherwise.
qint64 nextChange(const SavedScan& saved, const QDateTime& now);
}  // namespace CardTexts

}  // namespace varnel
