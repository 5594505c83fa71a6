#pragma once
// The words a scan window shows about its scan, as pure functions of the
// model's values: the window title and subtitle, the running scan's share
// of its volume, the rescan's title, the administrator-rescan question's
// buttons, and the zoomed folders kept for the window. The window and its
// toolbar recompute them on every change they follow. Any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "VarnelCore/Saved/SavedScan.h"
#include "VarnelCore/Volume/VolumeSpace.h"

namespace varnel::ScanTitles {

// What the title and subtitle read of the model.
struct Running {
    std::string title;
    int64_t used = 0;  // bytes; below 1: no share of a volume is shown
    bool asAdministrator = false;
};
struct Open {
    SavedScan saved;
    std::optional<VolumeSpace> space;
    bool readOnly = false;
};
struct State {
    std::optional<Running> running;
    std::optional<int64_t> progressBytes;  // nothing before the first progress report
    std::optional<Open> open;
};

// The display name of a saved scan's root: the startup volume's name for
// the system's root, else the last component of its display path.
QString rootTitle(const SavedScan& saved, const std::string& startupName);

// The running scan's title; "Varnel" with nothing open; else the open
// scan's root title.
QString title(const State& state, const std::string& startupName);

// "Scanning · 1.2 GB found of 250 GB used" (or "… found" without a used
// size); "" with nothing open; else the open scan's size, "scanned", " as
// administrator", its date relative to the later of `now` and `clock`, and
// " · not connected, read-only" while its drive is away. Whole volumes
// read "X used of Y"; folders, or volumes whose space is unknown, their
// scanned bytes.
QString subtitle(const State& state, const QDateTime& now, const QDateTime& clock,
                 const QLocale& locale = QLocale());

// The running scan's share of its used size: 0 without a used size, at
// most 1; no progress yet counts as 0 bytes.
double fraction(std::optional<int64_t> progressBytes, int64_t used);

// The buttons of the question asked when a scan made as administrator
// cannot be rescanned through the helper, in order; the last is the cancel
// button.
struct AlertButton {
    enum class Action { fixHelper, rescanWithoutAdministrator, cancel };
    QString title;
    QString identifier;  // "" for none
    Action action;
    friend bool operator==(const AlertButton&, const AlertButton&) = default;
};
std::vector<AlertButton> alertButtons(HelperState::Case helper);
inline const QString alertTitle = QStringLiteral("This scan was made as administrator");
QString alertMessage(const QString& helperProblem);

// The zoomed folders of a window, from the root's child down, as scene
// storage keeps them: a list of raw names, so a name that holds a line
// feed stays one name and a name that is not UTF-8 keeps its bytes. The
// settings file gives a one-name list back as that one name, which
// `storedFolders` takes as such. An older stored text (names joined by
// line feeds) still reads, split at line feeds with empty pieces dropped.
// Anything else reads as no folders. The root is the empty list.
QVariant folderValue(const std::vector<std::string>& names);
std::vector<std::string> storedFolders(const QVariant& stored);

}  // namespace varnel::ScanTitles
