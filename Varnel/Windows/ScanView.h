#pragma once
// The workspace of a scan window while a scan runs or a saved scan is open:
// three columns, the sidebar (while the model shows it), the centre column
// and the inspector (likewise). The centre column stacks the Full Disk
// Access bar (while a scan made without access is open and access is on
// now), the window's message, the map pane and the outline pane; the map
// takes 58 % of the height, at least 280. The view keeps no model data: it
// follows the scan model's and the map state's signals, and the caption
// under the map is computed afresh on every change.
//
// While a search is active or another view than Map & Outline is chosen,
// the find pane covers the outline (which stays, hidden, keeping its state);
// the view answers the find pane's context menus with the window's item
// actions. Over the map's bottom centre, 18 above its edge, lies the delete
// toast while the model holds a delete status of work asked with the map on
// show, until its time is up (toastLifetime); the delete sheet is presented
// over the window for the model's plan, replaced in place when a newer plan
// comes. While Quick Wins is chosen, a scan is open and none runs, the
// quick-wins page takes the place of the map, the outline and the inspector
// instead: they are hidden (keeping their places) and a picture of them
// fades out over the page; when it goes, a picture of the page fades out
// over them. Each time it comes it is a new page.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "Varnel/Model/DeleteAction.h"

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace varnel {

enum class ExploreView : uint8_t;
class FindPane;
class DeleteSheet;
class DeleteToast;
class InspectorView;
class KitText;
class MapPane;
class MapState;
class OutlineView;
class QuickWinsView;
class ScanModel;
class StyledButton;
class WorkspaceSidebar;

// The outline on its card: the outline view inset 4 at the top on a rounded
// surface, clipped to it.
class OutlinePane : public QWidget {
    Q_OBJECT
public:
    OutlinePane(MapState& state, bool hidden, QWidget* parent = nullptr);
    OutlineView* view() const { return view_; }
    void setCovered(bool covered);

    static constexpr int radius = 12, topInset = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    OutlineView* view_;
};

class ItemActions;

class ScanView : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the view.
    explicit ScanView(ScanModel& model, QWidget* parent = nullptr);
    ~ScanView() override;

    // What the hint under the map depends on.
    struct CaptionInputs {
        bool running = false;
        bool asAdministrator = false;  // of the running scan
        std::optional<std::string> lightCaption;
        // The delete that has finished and whose toast still shows.
        struct FinishedDelete {
            DeleteAction action = DeleteAction::moveToTrash;
            int64_t done = 0;
            bool putBack = false;
        };
        std::optional<FinishedDelete> finishedDelete;
    };
    static QString caption(const CaptionInputs& inputs);
    // The map pane's height in a view `contentHeight` high.
    static double mapHeight(double contentHeight);

    // Whether the find pane covers the outline: a search is active or the
    // view chosen is not Map & Outline, and the quick-wins page is not shown.
    bool covered() const;
    // Whether the quick-wins page is wanted: Quick Wins is chosen, a scan is
    // open and none runs.
    bool showsQuickWins() const;
    // The page while it is wanted, else null.
    QuickWinsView* quickWins() const;
    // The find pane while the outline is covered, else null.
    FindPane* findPane() const;
    // A search was submitted: the keyboard goes to its results.
    void focusResults();
    // Moves the keyboard into a view just chosen from the View menu or by
    // its key: the map, or the list of Largest Files or Unused Apps (once
    // it comes).
    void focusView(ExploreView view);
    // Moves the keyboard into the list of the view on show, on its chosen
    // row: the outline under Map & Outline, else the list of Largest Files
    // or Unused Apps (once it comes). A search that ended or an item shown
    // in the outline leaves it there, not in the search field.
    void focusList();

    // Null while the model hides them.
    WorkspaceSidebar* sidebar() const;
    InspectorView* inspector() const;
    QWidget* centre() const { return centre_; }
    QWidget* accessBar() const { return accessBar_; }
    MapPane* mapPane() const { return mapPane_; }
    OutlinePane* outlinePane() const { return outlinePane_; }
    // The current caption as handed to the map pane.
    const QString& shownCaption() const { return caption_; }
    // The window's file actions, which answer the views' menus and drags.
    ItemActions& actions() const { return *actions_; }
    // What the user has chosen where the keyboard is, which the Item menu's
    // deletes act on: in the find pane its list's chosen rows (the map may
    // hold items the list does not show, or no longer shows); nothing on the
    // quick-wins page, which covers the map, the outline and the inspector
    // and deletes only through its cards' buttons; elsewhere the map's
    // selection.
    std::vector<uint32_t> chosen() const;
    // The delete sheet on show, or null; the toast (hidden without a status).
    DeleteSheet* deleteSheet() const;
    DeleteToast* deleteToast() const { return toast_; }

    static constexpr int toastGap = 18;  // between the toast and the map's bottom edge
    // How long the toast of a finished piece of work stays: Ctrl+Z undoes
    // after it has gone too. A toast with failures stays until dismissed,
    // and none goes while the pointer or the keyboard is on it.
    static constexpr int toastLifetime = 10'000;  // ms

    static constexpr int spacing = 8, padding = 8, sidebarWidth = 220, inspectorWidth = 260, centreMinimum = 420;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSidebar();
    void showInspector();
    void showInspectorScan();
    void showAccessBar();
    void showMessage();
    void showCaption();
    void showCovered();
    void placeMap();
    void showSheet();
    void showToast();
    void placeToast();
    // The toast shows the work only over the page it was asked on: a move
    // to the Trash or a put-back asked on the quick-wins page is told by the
    // page's banner, and no toast of it waits over the map for the user's
    // return; and only until its time is up.
    bool toastShows() const;
    void toastTimeUp();
    void showQuickWins();
    void placeQuickWins();
    void orderTabs();
    // What the page shows of the scan, read afresh from the model.
    void followQuickWinsScan();
    QRect quickWinsArea() const;
    bool reducedMotion() const;
    // Fades `picture` (what the page replaced, or the page that went) out
    // over `area`; nothing for a null picture.
    void curtain(QPixmap picture, const QRect& area);

    // Connects what the views ask for to the model and the item actions.
    void wire();

    ScanModel& model_;
    ItemActions* actions_;
    QHBoxLayout* columns_;
    QVBoxLayout* centreStack_;
    QWidget* centre_;
    QPointer<WorkspaceSidebar> sidebar_;
    QPointer<InspectorView> inspector_;
    QWidget* accessBar_;
    StyledButton* rescan_;
    QPointer<KitText> message_;
    QWidget* mapArea_;
    MapPane* mapPane_;
    QWidget* lower_;
    OutlinePane* outlinePane_;
    QPointer<FindPane> findPane_;
    QPointer<DeleteSheet> sheet_;
    DeleteToast* toast_;
    QTimer* toastTime_;
    bool toastOverQuickWins_ = false;  // the work was asked while the page showed
    bool toastSpent_ = false;          // its time is up
    bool toastWorking_ = false;        // the status shown last was work at work
    QPointer<QuickWinsView> quickWins_;
    QString caption_;
    QMetaObject::Connection followFocus_;
};

}  // namespace varnel
