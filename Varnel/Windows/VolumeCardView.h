#pragma once
// The start window's volume cards: `VolumeCardView` for a mounted volume
// (space by kind as its last saved scan found it, used and free space now,
// a low-space warning, its scan line and its actions) and
// `DisconnectedCardView` for a saved whole-volume scan whose drive is away.
// Each shows the record handed in last, filled in place on a change, and
// every action goes out through a callback with that record, except showing
// the volume in the file manager, which the card asks itself. Main thread.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <QDateTime>

#include "Varnel/Design/Card.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Model/VolumeCard.h"

class QAction;
class QHBoxLayout;
class QMenu;

namespace varnel {

class KitText;
class MoreButton;
class StyledButton;
class SymbolView;
class TimedText;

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
using SavedAction = std::function<void(const SavedScan& saved)>;

class VolumeCardView : public Card {
    Q_OBJECT
public:
    VolumeCardView(const VolumeCard& volume, bool helperReady, bool administratorBusy, ShowAction show,
                   SavedAction remove, QWidget* parent = nullptr);

    // Shows `volume` (the same volume, a newer record of it) and the
    // helper's state in place: the widgets stay, so the keyboard focus and
    // the hover stay on them. The buttons of a state are made the first
    // time it comes and hidden while another holds; the keyboard on one
    // that hides goes to the card's first button. The actions act on the
    // record shown at the moment of the click.
    void fill(const VolumeCard& volume, bool helperReady, bool administratorBusy);
    const VolumeCard& volume() const { return volume_; }
    QMenu* menu() const { return menu_; }
    // Chains the card's Tab stops after `previous` in the order they show;
    // returns the last.
    QWidget* orderTabs(QWidget* previous);

private:
    VolumeCard volume_;
    ShowAction show_;
    SavedAction remove_;
    QMenu* menu_;
    QAction* asAdministrator_ = nullptr;
    QAction* forgetSeparator_ = nullptr;
    QAction* forget_ = nullptr;  // while there is a saved scan
    MoreButton* more_ = nullptr;
    QHBoxLayout* headerLine_ = nullptr;
    SymbolView* symbol_ = nullptr;
    KitText* name_ = nullptr;
    KitText* detail_ = nullptr;
    Meter* meter_ = nullptr;
    KitText* used_ = nullptr;
    KitText* free_ = nullptr;
    QWidget* warning_ = nullptr;  // shown while low on space
    KitText* lowText_ = nullptr;
    TimedText* scanned_ = nullptr;
    KitText* notScanned_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    StyledButton* scan_ = nullptr;
    StyledButton* open_ = nullptr;
    StyledButton* rescan_ = nullptr;
};

class DisconnectedCardView : public Card {
    Q_OBJECT
public:
    DisconnectedCardView(const SavedScan& saved, const QString& title, SavedAction open, SavedAction remove,
                         QWidget* parent = nullptr);

    // Shows a newer record of the same scan in place.
    void fill(const SavedScan& saved, const QString& title);
    const SavedScan& saved() const { return saved_; }
    QWidget* orderTabs(QWidget* previous);

private:
    SavedScan saved_;
    SavedAction open_;
    SavedAction remove_;
    KitText* name_ = nullptr;
    Meter* meter_ = nullptr;
    TimedText* found_ = nullptr;
    StyledButton* openButton_ = nullptr;
    StyledButton* removeButton_ = nullptr;
};

// Shared by the cards and the folder rows of the start window.
namespace CardTexts {
// A saved scan's `updated` date relative to now.
QString updated(const SavedScan& saved);
QString updated(const SavedScan& saved, const QDateTime& now);
// Milliseconds until `updated` may read otherwise.
qint64 nextChange(const SavedScan& saved, const QDateTime& now);
}  // namespace CardTexts

// Chains the Tab stops among `stops` that exist (null ones are left out)
// after `previous`, in order; returns the last (`previous` when none).
QWidget* chainTabs(QWidget* previous, std::initializer_list<QWidget*> stops);

}  // namespace varnel
