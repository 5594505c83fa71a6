#pragma once
// What the inspector shows for the window's selection, as plain values: the
// panel, its header, figures, rows of (title, value, object name), path,
// read errors and buttons. `InspectorView` only turns a description into
// widgets, so every text and every rule here is tested without a display.
//
// GUI thread: `describe` reads the map state and the open scan's index
// through their stored columns; nothing here blocks or walks a subtree
// (the folder's logical size comes in as `logical`, summed elsewhere).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>

#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

class MapState;

enum class InspectorPanel { nothing, item, liveItem, several, unaccounted, macOS, notScannedYet };

// The panel for a selection, in the order the rules are tried: several
// nodes of a saved index, nothing, the three map-only tiles, one node of a
// saved index, one node of a live map (which follows the primary selection
// even when several are selected).
InspectorPanel choosePanel(const std::vector<uint32_t>& selected, std::optional<uint32_t> selection,
                           bool contentIsIndex);

namespace InspectorText {
// "1.2 GB": the kit's file-size text.
QString bytes(int64_t count, const QLocale& locale = QLocale());
// "1,234": grouped digits, never abbreviated.
QString count(int64_t count, const QLocale& locale = QLocale());
// "12.3%": exactly one fraction digit.
QString percent(double fraction, const QLocale& locale = QLocale());
// A stored modification time (whole seconds since 2001-01-01 00:00 UTC) as
// the abbreviated date and short time of the local time zone; "—" for 0,
// which stands for no known date; "before 2001" for any earlier time.
QString date(uint32_t modified, const QLocale& locale = QLocale());
QString kindName(Kind kind);
// The text of a read error, in the Unaccounted panel's list and the row of
// a folder the scan could not read (Formats::notReadReason); `yours` when the
// folder belongs to the user the scan ran as.
QString reason(int32_t code, bool yours = false);
}  // namespace InspectorText

struct InspectorRow {
    QString title;
    QString value;
    QString objectName;  // of the value
    friend bool operator==(const InspectorRow&, const InspectorRow&) = default;
};

// What a button does when pressed; the view maps it to the model's call.
enum class InspectorCommand {
    showInOutline,
    quickLook,
    reveal,
    emptyTrash,
    moveToTrash,
    deleteImmediately,
    scanAsAdministrator,
};

struct InspectorButton {
    InspectorCommand command;
    QString title;
    VarnelButtonStyle::Role role;
    QString objectName;
    bool enabled;
    friend bool operator==(const InspectorButton&, const InspectorButton&) = default;
};

// What "Scan as Administrator…" asks the scan model for, with the open scan
// and summary the panel was drawn with.
struct AdministratorScanRequest {
    std::string root;
    std::string title;
    int64_t used = 0;
    friend bool operator==(const AdministratorScanRequest&, const AdministratorScanRequest&) = default;
};

struct ReadError {
    QString path;  // as the user sees it
    QString reason;
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

struct InspectorDescription {
    InspectorPanel panel = InspectorPanel::nothing;

    // Header (every panel but nothing and several).
    QString name;
    QString detail;
    Kind kind = Kind::other;
    bool folder = false;

    // The large figure; "<n> items" heads the several-nodes panel.
    std::optional<QString> heading;
    std::optional<QString> size;
    // The item panel's share meter: fraction of the root and its label.
    std::optional<double> share;
    QString shareLabel;
    // The text under the figure: the share caption, the live note, the
    // names of several nodes, a tile's detail, the Unaccounted explanation,
    // or the hint of the nothing panel.
    QString caption;
    std::vector<InspectorRow> rows;
    // The selectable display path; empty when the panel has none.
    QString path;

    // Unaccounted: the buttons above the read errors, the eyebrow counting
    // all of them and the first 80.
    std::optional<AdministratorScanRequest> administratorScan;
    QString eyebrow;
    std::vector<ReadError> errors;

    // Under a description of one or several nodes: the read-only note, or
    // the buttons. Unaccounted's own buttons are here too.
    std::optional<QString> readOnlyNote;
    std::vector<InspectorButton> buttons;
    // Whether the panel has an actions part (item and several).
    bool hasActions = false;

    // The owner id whose name the rows wait for, if any.
    std::optional<uint32_t> ownerPending;
};

// A finished logical-size sum and the node it is for.
struct LogicalResult {
    uint32_t node = 0;
    int64_t bytes = 0;
    friend bool operator==(const LogicalResult&, const LogicalResult&) = default;
};

// What the window tells the inspector about its scan, besides the map
// state: the open scan and what may be done with it now.
struct InspectorScan {
    std::optional<OpenScan> open;
    bool running = false;
    bool readOnly = false;
    bool startingAdministratorScan = false;
    bool helperReady = false;
    std::string startupName;
    // What the window has wired up: the item commands, the deletes, and
    // whether Show in Outline is worth offering (another view is on show).
    bool itemCommandsWork = false;
    bool deletesWork = false;
    // The find pane covers the outline: a single item offers Show in Outline.
    bool showsFindPane = false;
    bool deleting = false;     // a delete or put-back is working
    std::string trashFolder;   // the Trash Empty Trash empties; the home Trash when empty
    // The user the scans run as: a folder of theirs not read has only its
    // read permission off. Absent: whose a folder is goes untold.
    std::optional<uint32_t> user;
};

struct InspectorInputs {
    const MapState* map = nullptr;   // required
    const OpenScan* open = nullptr;  // the window's open scan, if any
    bool running = false;            // a scan of the window runs
    bool readOnly = false;           // the scan's drive is not connected
    bool startingAdministratorScan = false;
    bool helperReady = false;  // the privileged helper is registered and enabled
    bool deleting = false;     // a delete or put-back is working
    std::string startupName;   // the startup volume's display name
    std::optional<LogicalResult> logical;
    // The owner text of a uid when known; none while it is looked up.
    std::function<std::optional<QString>(uint32_t uid)> owner;
    // The user's Trash folder as shown (its display path).
    std::string trashFolder;
    // The user the scans run as (InspectorScan::user).
    std::optional<uint32_t> user;
    // Whether the find side has another view than map and outline on show,
    // or a search active: only then is Show in Outline offered.
    bool offerShowInOutline = false;
    // Whether the item commands (preview, reveal) and the deletes are
    // wired to anything yet; their buttons stay disabled until they are.
    bool itemCommandsWork = false;
    bool deletesWork = false;
    QLocale locale;
};

InspectorDescription describe(const InspectorInputs& inputs);

// Whether Move to Trash, Delete Immediately and Empty Trash may be pressed
// for `nodes`: never for a read-only scan, while a scan runs or a delete
// works, for no nodes, or when any node is the root or a map-only tile (the
// delete planner drops those, so the press would do nothing or less than
// asked).
bool deletesAllowed(const std::vector<uint32_t>& nodes, bool readOnly, bool busy);

// Whether a displayed path is the Trash `trashFolder` or its files/ folder.
bool isTrash(const std::string& path, const std::string& trashFolder);

// The home trash of the freedesktop.org Trash layout:
// $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
std::string homeTrashFolder();

}  // namespace varnel
