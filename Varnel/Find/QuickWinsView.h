#pragma once
// The "Quick wins" page of a scan window: a scrolling column, at most 860
// wide and centred, of
//   1. a banner: after a move to the Trash of this window that moved
//      something, what it freed (with Undo, Empty Trash… and Dismiss);
//      else while a delete works, what it does; else none;
//   2. the header: the safe total as a headline that counts up ("About
//      3.2 GB is safe to clear"; "… more is safe to clear" after a move to
//      the Trash), or "Quick wins" while there is none, over a note;
//   3. the suggestions of the find model as cards, the safe ones first, then
//      under "Worth a look" the ones to review; "Looking for what's safe to
//      clear…" until the first list, a card saying nothing is there when the
//      list is empty;
//   4. a note on folders the scan could not read, when over 100 MB;
//   5. "See it all on the map".
// The cards appear one by one and the headline counts up (QuickWinsMotion);
// with reduced motion everything shows at once.
//
// A card's buttons: Move to Trash… (Delete Immediately… for the system's
// own items, which the helper deletes), Show in File Manager for review
// cards, Empty Trash… for the Trash, and How to Remove for what a tool
// removes, which shows the tool's instruction instead of deleting. Only the
// page's first card, when it clears safe items by deleting, has a primary
// button. While the window is busy (a scan runs, a delete works, the disk is
// away) every button that deletes is off.
//
// When the index is replaced the find model drops its list at once; until
// the new one comes the page keeps the cards it shows with their buttons
// off, so nothing plans nodes of the old index and nothing blinks.
//
// The page keeps no model data beyond its motion and the cards it shows: it
// follows the find model's signals and what the window tells it of the scan
// (`setScan`), and asks the window by signals. GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Varnel/Model/DeleteAction.h"
#include "VarnelCore/Index/IndexJournal.h"

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace varnel {

class AccessNote;
class FindModel;
class FreedBanner;
class KitText;
class MapState;
class MotionTimer;
class QuickWinCard;
class QuickWinsMotion;
class WorkingBanner;
struct CleanupRow;

// What the page shows of the window's scan and deletes.
struct QuickWinsScan {
    // A move to the Trash of this window that moved something (not a
    // put-back, not a delete, not emptying the Trash).
    struct Freed {
        int64_t bytes = 0;
        std::optional<QString> label;  // the title of the card that asked; none from elsewhere
        bool canUndo = false;          // the move can still be put back
        bool operator==(const Freed&) const = default;
    };
    std::optional<Freed> trashed;
    std::optional<QString> working;  // what a delete or put-back at work does
    bool busy = false;               // a scan runs, a delete works, or the disk is away
    std::optional<int64_t> unreadable;
    // The items of the move to the Trash as nodes of the index on show,
    // where its Trash holds them; the headline leaves them out of what is
    // still to clear.
    std::vector<uint32_t> moved;
    bool operator==(const QuickWinsScan&) const = default;

    // The bytes the scan could not read for lack of access, when more than
    // 100 MB: none with access or without an open scan; else the unreadable
    // bytes counted when the scan ended, or for a saved scan its unaccounted
    // bytes when some folder needed access (else 0).
    static std::optional<int64_t> unreadableBytes(bool accessGranted, bool open, std::optional<int64_t> atScan,
                                                  int64_t unaccounted, int64_t needingAccess);
};

class QuickWinsView final : public QWidget {
    Q_OBJECT
public:
    // `find` and `map` (whose item actions reveal) must outlive the page;
    // `timer` too. `reduceMotion` is asked afresh at each use.
    QuickWinsView(FindModel& find, MapState& map, MotionTimer& timer, std::function<bool()> reduceMotion,
                  QWidget* parent = nullptr);
    ~QuickWinsView() override;

    void setScan(QuickWinsScan scan);
    const QuickWinsScan& scan() const { return scan_; }
    QuickWinsMotion& motion() const { return *motion_; }

    // What is on show, for tests and the window.
    QString heading() const;        // the header's text at this moment
    QString headingName() const;    // what assistive technology reads: the true total
    enum class Banner { none, freed, working };
    Banner banner() const;
    FreedBanner* freedBanner() const;
    WorkingBanner* workingBanner() const;
    enum class Section { looking, empty, cards };
    Section section() const;
    // The cards in page order (safe ones, then review ones).
    const std::vector<QuickWinCard*>& cards() const { return cards_; }
    bool showsReviewHeader() const;
    AccessNote* accessNote() const;

    static constexpr int maximumWidth = 860;

Q_SIGNALS:
    // Nodes of the index whose identity is `generation`, to delete or move
    // to the Trash; `label` names them in the banner afterwards.
    void deleteRequested(DeleteAction action, const std::vector<uint32_t>& nodes, const QString& label,
                         const std::optional<IndexIdentity>& generation);
    void emptyTrashRequested();
    void undoRequested();
    void dismissRequested();
    void revealRequested(const std::vector<uint32_t>& nodes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void showTotal();
    void followTotal();
    std::optional<int64_t> headlineTotal() const;
    void showCards();
    void showBanner(const QuickWinsScan& before);
    void showAccess();
    void showBusy();
    void revealCards();
    void orderTabs();
    // Before the button that holds the keyboard goes or is turned off (its
    // card is trashed, a delete is at work), the page takes the keyboard
    // and remembers where it was; Qt would hand it to the next widget, the
    // link at the page's foot, out of sight. `placeKeyboard` hands it on,
    // once there is a button to take it: to the card this page moved to the
    // Trash when an undo brings it back; else the same card's; else the
    // card's that slid up into its place; else the banner's Undo; in sight.
    // Never to a card that the move itself sent there: the Trash's card
    // grows with every move and rises to the top, and Return pressed twice
    // would ask to empty the Trash just filled.
    void keepKeyboard(QWidget* leaving);
    void placeKeyboard();
    QWidget* cardColumn(const std::vector<const CleanupRow*>& rows, int first);

    FindModel& find_;
    MapState& map_;
    QuickWinsMotion* motion_;
    QuickWinsScan scan_;
    std::optional<int64_t> countedTotal_;  // what the headline counts towards
    std::vector<std::string> shownIds_;
    // The list of the index that went, kept on show until the new one comes.
    bool stale_ = false;

    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* bannerSlot_;
    QPointer<QWidget> banner_;
    Banner bannerKind_ = Banner::none;
    KitText* headline_;
    QWidget* section_ = nullptr;
    QVBoxLayout* sectionSlot_;
    std::vector<QuickWinCard*> cards_;
    QWidget* reviewHeader_ = nullptr;
    QVBoxLayout* accessSlot_;
    QPointer<AccessNote> access_;
    QVariantAnimation* bannerMotion_;
    // Where the keyboard was when the page took it (keepKeyboard).
    struct KeyboardPlace {
        bool banner = false;
        std::string card;  // the suggestion's id
        int position = 0;  // of the card on the page
        int button = 0;    // of the card's or the banner's buttons, left to right
        // The cards on the page then, in page order: their ids and bytes.
        std::vector<std::pair<std::string, int64_t>> shown;
    };
    std::optional<KeyboardPlace> parked_;
    // The card whose items this page last asked to move or delete: an undo
    // that brings it back hands it the keyboard.
    std::string asked_;
};

}  // namespace varnel
