#pragma once
// A row of the start window's "Folders" box: a saved folder scan with its
// path, its caption (size, when and how it was scanned, whether its drive
// is connected), Open, Rescan while connected, and its More menu (Scan as
// Administrator while the helper can act, Show in File Manager while
// connected, Remove Saved Scan…), which a right click on the row shortens
// to Open and Remove. It shows the record handed in last, filled in place:
// the widgets stay, so the keyboard focus and the hover stay on them;
// Rescan is made the first time the folder is connected and hidden while
// it is not, the menu's items come and go. Every action goes out through a
// callback with the record shown at the moment of the click. Main thread.

#include <functional>

#include <QString>
#include <QWidget>

#include "Varnel/Model/ScanIntent.h"
#include "VarnelCore/Saved/SavedScan.h"

class QAction;
class QContextMenuEvent;
class QHBoxLayout;
class QMenu;

namespace varnel {

class KitText;
class MoreButton;
class StyledButton;
class TimedText;

class FolderRowView : public QWidget {
    Q_OBJECT
public:
    using Show = std::function<void(const SavedScan& saved, const ScanIntent& intent)>;
    using Remove = std::function<void(const SavedScan& saved)>;

    FolderRowView(Show show, Remove remove, QWidget* parent = nullptr);

    // What the row shows: `saved` under `name` (its shown name), whether its
    // drive is connected, whether the helper can act and whether a scan as
    // administrator runs already.
    struct State {
        SavedScan saved;
        QString name;
        bool connected = false;
        bool helperReady = false;
        bool administratorBusy = false;
    };
    void fill(const State& state);
    const SavedScan& saved() const { return state_.saved; }
    // Chains the row's Tab stops after `previous`; returns the last.
    QWidget* orderTabs(QWidget* previous);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    State state_;
    Show show_;
    Remove remove_;
    KitText* path_;
    TimedText* caption_;
    QHBoxLayout* line_;
    StyledButton* open_;
    StyledButton* rescan_ = nullptr;  // made when first connected
    QMenu* menu_;
    MoreButton* more_;
    QAction* administrator_ = nullptr;
    QAction* reveal_ = nullptr;
    QAction* forget_;
};

}  // namespace varnel
