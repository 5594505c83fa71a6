#pragma once
// The find pane's page of unused apps: the title with its note and the span
// chip, then the apps of the find model's list in a found table that shows
// when each was last opened, over a footer that sums up the apps chosen on
// the map and offers to show them in the file manager or move them to the
// Trash. Only apps of the list that are selected are acted on; other
// selected nodes are ignored by both buttons and by the summary.
//
// "Move to Trash…" is disabled while the window is busy (a scan runs, a
// delete or put-back works), on a scan whose disk is away, and while a
// chosen app is one the software manager removes (a Flatpak app), with that
// reason as its tip. The page keeps no model data: it follows the find
// model's and the map's signals and asks the window by signals.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "Varnel/Model/DeleteAction.h"

class QStackedWidget;

namespace varnel {

class Chip;
class FindModel;
class FoundTable;
class KitText;
class MapState;
class StyledButton;

class UnusedAppsPane final : public QWidget {
    Q_OBJECT
public:
    // `makeTable` makes the page's found table (the find pane wires its
    // menus); `find` and `map` must outlive the page.
    UnusedAppsPane(FindModel& find, MapState& map, std::function<FoundTable*()> makeTable,
                   QWidget* parent = nullptr);

    void setBusy(bool busy);
    void setReadOnly(bool readOnly);

    // The table while a list with rows shows, else null.
    FoundTable* table() const;
    Chip* spanChip() const { return spanChip_; }
    // The sentence in place of the list; empty while the table shows.
    QString message() const;
    QString summary() const;
    StyledButton* revealButton() const { return reveal_; }
    StyledButton* trashButton() const { return trash_; }
    // The ids of the selection that are apps of the list, in selection order.
    std::vector<uint32_t> chosen() const;

Q_SIGNALS:
    void revealRequested(const std::vector<uint32_t>& nodes);
    void deleteRequested(DeleteAction action, const std::vector<uint32_t>& nodes);

private:
    void showList();
    void showFooter();

    FindModel& find_;
    MapState& map_;
    std::function<FoundTable*()> makeTable_;
    bool busy_ = false;
    bool readOnly_ = false;
    Chip* spanChip_;
    QStackedWidget* content_;
    KitText* message_;
    QWidget* listed_;
    FoundTable* table_ = nullptr;
    KitText* summary_;
    StyledButton* reveal_;
    StyledButton* trash_;
};

}  // namespace varnel
