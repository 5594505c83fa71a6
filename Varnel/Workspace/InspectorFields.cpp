/*
 * Turns the current selection into the texts, rows and buttons of the inspector, as plain data
 * without any widget. `describe` asks `choosePanel` which panel applies, then lets one helper fill
 * a single `InspectorDescription`. The item and several-items panels share the helper that makes
 * the action buttons, so the rules for deleting are the same in both. Details that may arrive
 * late, a folder's logical size and the owner's name, are taken from the inputs when present and
 * otherwise marked as pending.
 */
#include "Varnel/Workspace/InspectorFields.h"

#include <cstdlib>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include "Varnel/Design/Formats.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/NotRead.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/MapTree.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/ScanTime.h"

namespace varnel {

namespace {

// The several-nodes panel names this many; the Unaccounted panel lists this
// many read errors.
constexpr int inspectorNamesListed = 8;
constexpr size_t inspectorErrorsListed = 80;
const QString inspectorSeparator = QStringLiteral(" \u00B7 ");

// Slots 6 to 8 (unaccounted, not scanned yet, small items) read as other.
Kind inspectorKindOfSlot(MapSlot slot) { return kindFromRaw(uint8_t(slot)).value_or(Kind::other); }

}  // namespace

// The order of the tests matters. Several items need a finished index; during a live scan the same
// selection falls through to its single `selection`. The special nodes are compared before the
// last line because they are markers, not rows of the index, and must not reach the item panel.
InspectorPanel choosePanel(const std::vector<uint32_t>& selected, std::optional<uint32_t> selection,
                           bool contentIsIndex) {
    if (selected.size() >= 2 && contentIsIndex) return InspectorPanel::several;
    if (!selection) return InspectorPanel::nothing;
    if (*selection == MapNode::notScannedYet) return InspectorPanel::notScannedYet;
    if (*selection == MapNode::macOS) return InspectorPanel::macOS;
    if (*selection == MapNode::unaccounted) return InspectorPanel::unaccounted;
    return contentIsIndex ? InspectorPanel::item : InspectorPanel::liveItem;
}

// ---- Texts.

QString InspectorText::bytes(int64_t count, const QLocale& locale) { return Formats::bytes(count, locale); }

// Clears the flag that suppresses group separators on a copy of the locale, so 1234567 reads
// 1,234,567 in US English even if the caller's locale omits them.
QString InspectorText::count(int64_t count, const QLocale& locale) {
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(qlonglong(count));
}

// Takes a fraction, not a percentage: 0.1234 gives 12.3% in English. ICU multiplies by 100 and
// places the sign and any space as the locale wants.
QString InspectorText::percent(double fraction, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(where, status));
    // Without a usable ICU format the number still follows the locale, but the sign is simply
    // appended.
    if (U_FAILURE(status) || !format) return locale.toString(fraction * 100, 'f', 1) + QLatin1Char('%');
    format->setMinimumFractionDigits(1);
    format->setMaximumFractionDigits(1);
    icu::UnicodeString text;
    format->format(fraction, text);
    // ICU and Qt both store UTF-16 units, so the buffer can be read as `QChar`. The constructor
    // copies it, so the result outlives `text`.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A time of 0 shows a dash instead of a date. Times that `scanTimeBeyondRange` has a text for must
// be caught before the conversion to a calendar date.
QString InspectorText::date(uint32_t modified, const QLocale& locale) {
    if (modified == 0) return QStringLiteral("\u2014");
    if (auto beyond = Formats::scanTimeBeyondRange(modified)) return *beyond;
    return Formats::dateAndTime(QDateTime::fromSecsSinceEpoch(ScanTime::unixSeconds(modified)), locale);
}

QString InspectorText::kindName(Kind kind) {
    return Formats::kindName(uint8_t(kind));
}

QString InspectorText::reason(int32_t code, bool yours) { return Formats::notReadReason(code, yours); }

// ---- Rules.

bool deletesAllowed(const std::vector<uint32_t>& nodes, bool readOnly, bool busy) {
    // One barred node bars the whole selection: {5, 0} is refused because node 0 is the root of
    // the scan. Special tiles and the `none` marker have no item on disk to delete. An empty
    // selection is refused too, or the loop would pass it.
    if (readOnly || busy || nodes.empty()) return false;
    for (uint32_t node : nodes) {
        if (node == 0 || MapNode::isSpecial(node) || node == ScanIndex::none) return false;
    }
    return true;
}

// The comparison is exact, so an item inside `files` does not count as the Trash itself. Both
// strings must be non-empty: with an empty trash folder, two empty paths would match, and so would
// a path of "/files".
bool isTrash(const std::string& path, const std::string& trashFolder) {
    // The Trash keeps its items in files/: either folder is the Trash.
    return !path.empty() && !trashFolder.empty() && (path == trashFolder || path == trashFolder + "/files");
}

std::string homeTrashFolder() {
    // Only an absolute `XDG_DATA_HOME` counts, as the base directory rules ask; an unset, empty or
    // relative value falls through to `HOME`.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Trash";
}

namespace {

// Returns the buttons in display order and may also set the read-only note in `out`. Commands that
// cannot run now are kept but disabled, while those of a disconnected drive are left out
// altogether.
std::vector<InspectorButton> inspectorActionButtons(const InspectorInputs& in, const std::vector<uint32_t>& nodes,
                                           InspectorDescription& out) {
    std::vector<InspectorButton> buttons;
    using Role = VarnelButtonStyle::Role;
    // Added before the read-only return, so it is offered for a disconnected drive as well.
    if (nodes.size() == 1 && in.offerShowInOutline) {
        buttons.push_back({InspectorCommand::showInOutline,
                           QCoreApplication::translate("InspectorView", "Show in Outline"), Role::plain,
                           QStringLiteral("show in outline"), true});
    }
    if (in.readOnly) {
        out.readOnlyNote = QStringLiteral("The drive is not connected, so this scan is read-only.");
        return buttons;
    }
    const MapState& map = *in.map;
    bool trash = false;
    // Only a single selected node can be the Trash. A larger selection that includes it gets the
    // ordinary buttons.
    if (nodes.size() == 1) {
        const std::string path = map.displayPath(nodes.front());
        trash = isTrash(path, in.trashFolder);
    }
    const bool busy = in.running || in.deleting;
    const bool deletes = in.deletesWork && deletesAllowed(nodes, in.readOnly, busy);
    buttons.push_back({InspectorCommand::quickLook, QStringLiteral("Preview"), Role::plain,
                       QStringLiteral("preview"), in.itemCommandsWork});
    buttons.push_back({InspectorCommand::reveal, QStringLiteral("Show in File Manager"), Role::plain,
                       QStringLiteral("reveal"), in.itemCommandsWork});
    if (trash) {
        // Emptying replaces both delete buttons, so the Trash folder itself is never offered for
        // deletion here. `deletes` is not used, so its conditions on running work are repeated.
        buttons.push_back({InspectorCommand::emptyTrash, QStringLiteral("Empty Trash\u2026"), Role::danger,
                           QStringLiteral("empty trash"), in.deletesWork && !in.readOnly && !busy});
    } else {
        buttons.push_back({InspectorCommand::moveToTrash, QStringLiteral("Move to Trash"), Role::plain,
                           QStringLiteral("move to trash"), deletes});
        buttons.push_back({InspectorCommand::deleteImmediately, QStringLiteral("Delete Immediately\u2026"),
                           Role::danger, QStringLiteral("delete immediately"), deletes});
    }
    return buttons;
}

void inspectorDescribeNothing(const InspectorInputs& in, InspectorDescription& out) {
    out.name = QStringLiteral("Nothing selected");
    out.caption = in.running ? QStringLiteral("Select a tile or a row to see its details. You can explore while "
                                              "the scan runs.")
                             : QStringLiteral("Select a tile or a row to see its details.");
}

// Reads the index columns at `node` without a bounds check; the caller must have made sure that
// `node` is below `index.count()`.
void inspectorDescribeItem(const InspectorInputs& in, const ScanIndex& index, uint32_t node,
                           InspectorDescription& out) {
    const MapState& map = *in.map;
    // The flags byte carries more than the type, so it is masked before the comparison.
    const uint8_t type = index.flags()[node] & NodeFlags::typeMask;
    const bool folder = type == NodeFlags::folder;
    const Kind kind = index.dominantKind(node);
    // A stored share of 204 of 255 (0.8) still names its kind.
    const bool mixed = folder && index.dominantShare()[node] < 204;
    const int64_t total = index.totalSize()[node];
    // The root's total is the whole: 250 of 1000 gives 0.25, shown as 25.0%. Raising the divisor
    // to at least 1 keeps a scan of zero bytes from dividing by zero.
    const double share = double(total) / double(std::max<int64_t>(index.totalSize()[0], 1));

    // A folder the scan could not list says so in place of a kind.
    const std::optional<int32_t> notRead = NotRead::code(index, node);
    out.name = Formats::display(map.name(node));
    out.detail = (folder ? QStringLiteral("Folder") : QStringLiteral("File")) + inspectorSeparator +
                 (notRead ? QStringLiteral("Not read") : mixed ? QStringLiteral("Mixed") : InspectorText::kindName(kind));
    out.kind = kind;
    out.folder = folder;
    out.size = InspectorText::bytes(total, in.locale);
    out.share = share;
    const QString rootTitle = Formats::display(map.rootTitle());
    out.shareLabel = QStringLiteral("Share of ") + rootTitle;
    out.path = Formats::display(map.displayPath(node));
    const bool inTrash = isTrash(map.displayPath(node), in.trashFolder);
    out.caption = inTrash ? QStringLiteral("Still on disk until you empty the Trash")
                          : InspectorText::percent(share, in.locale) + QStringLiteral(" of ") + rootTitle;

    // A file's logical size is in the index, a folder's has to be added up elsewhere. The result
    // is used only if it belongs to this node, so a sum for the folder selected before does not
    // appear under the new one.
    QString logical;
    if (!folder) logical = InspectorText::bytes(index.logical()[node], in.locale);
    else if (in.logical && in.logical->node == node) logical = InspectorText::bytes(in.logical->bytes, in.locale);
    else logical = QStringLiteral("Adding up\u2026");
    out.rows.push_back({QStringLiteral("Logical size"), logical, QStringLiteral("inspector logical size")});
    if (folder) {
        // The stored count includes the folder itself, hence the minus 1: a count of 5 shows 4
        // items, and an empty folder shows 0.
        out.rows.push_back({QStringLiteral("Items"),
                            InspectorText::count(int64_t(index.totalCount()[node]) - 1, in.locale),
                            QStringLiteral("inspector items")});
    }
    if (notRead) {
        // The reason's wording depends on whether the current user owns the folder. With no known
        // user it is worded as someone else's.
        out.rows.push_back(
            {QStringLiteral("Not read"), InspectorText::reason(*notRead, in.user && index.owner()[node] == *in.user),
             QStringLiteral("inspector not read")});
    }
    out.rows.push_back({QStringLiteral("Modified"), InspectorText::date(index.modified()[node], in.locale),
                        QStringLiteral("inspector modified")});
    const uint32_t uid = index.owner()[node];
    // The lookup may be absent or not know the name yet. The row is then added with an empty
    // value, which keeps its place, and `ownerPending` tells the caller which user id still needs
    // a name.
    std::optional<QString> owner = in.owner ? in.owner(uid) : std::nullopt;
    if (!owner) out.ownerPending = uid;
    out.rows.push_back({QStringLiteral("Owner"), owner.value_or(QString()), QStringLiteral("inspector owner")});

    out.hasActions = true;
    out.buttons = inspectorActionButtons(in, {node}, out);
}

// Live content has no index columns to read, so this panel gives only name, kind, size so far and
// path, and adds no rows or buttons. Without a snapshot the size reads as zero and the kind as
// other.
void inspectorDescribeLiveItem(const InspectorInputs& in, uint32_t node, InspectorDescription& out) {
    const MapState& map = *in.map;
    const std::shared_ptr<const LiveSnapshot>& snapshot = map.snapshot();
    const bool folder = map.isFolder(node);
    const Kind kind = snapshot ? inspectorKindOfSlot(snapshot->slot(node)) : Kind::other;
    out.name = Formats::display(map.name(node));
    out.detail = (folder ? QStringLiteral("Folder") : QStringLiteral("File")) + inspectorSeparator +
                 InspectorText::kindName(kind);
    out.kind = kind;
    out.folder = folder;
    out.size = InspectorText::bytes(snapshot ? snapshot->total(node) : 0, in.locale);
    out.caption = folder ? QStringLiteral("Finished folders and large files so far. The full details arrive "
                                          "when the scan ends.")
                         : QStringLiteral("The full details arrive when the scan ends.");
    out.path = Formats::display(map.displayPath(node));
}

void inspectorDescribeSeveral(const InspectorInputs& in, const ScanIndex& index, InspectorDescription& out) {
    const MapState& map = *in.map;
    const std::vector<uint32_t>& selected = map.selected();
    int64_t total = 0;
    QStringList names;
    for (size_t i = 0; i < selected.size(); ++i) {
        const uint32_t node = selected[i];
        // The size covers the whole selection, while names stop at the limit. Special nodes, and
        // numbers beyond the index, may be named but add no bytes, as they have no row to read.
        if (!MapNode::isSpecial(node) && node < index.count()) total += index.totalSize()[node];
        if (i < size_t(inspectorNamesListed)) names.append(Formats::display(map.name(node)));
    }
    out.heading = QStringLiteral("%1 items").arg(InspectorText::count(int64_t(selected.size()), in.locale));
    out.size = InspectorText::bytes(total, in.locale);
    out.caption = names.join(QStringLiteral(", "));
    // With 10 selected, the heading says 10 items and the caption lists 8 names followed by the
    // ellipsis.
    if (selected.size() > size_t(inspectorNamesListed)) out.caption += QStringLiteral(", \u2026");
    out.hasActions = true;
    out.buttons = inspectorActionButtons(in, selected, out);
}

// Serves two panels and tells them apart by `out.panel`, which must be set before the call. The
// not-scanned-yet panel returns early and so sets no size.
void inspectorDescribeSpecial(const InspectorInputs& in, InspectorDescription& out) {
    const MapState& map = *in.map;
    out.detail = QStringLiteral("Not a folder");
    out.kind = Kind::system;
    out.folder = false;
    if (out.panel == InspectorPanel::notScannedYet) {
        out.name = QStringLiteral("Not scanned yet");
        out.caption = QStringLiteral("Space the scan has not reached yet. It shrinks as folders finish.");
        return;
    }
    out.name = QStringLiteral("System and other volumes");
    out.caption = QStringLiteral("Space of this disk that the scan does not walk: the system's own volume and the "
                                 "other volumes beside it. Varnel shows them as one tile.");
    int64_t bytes = 0;
    // The finished tree takes precedence over the live snapshot; with neither, the size is zero.
    if (const auto tree = map.tree()) bytes = tree->total(MapNode::macOS);
    else if (map.snapshot()) bytes = map.snapshot()->total(MapNode::macOS);
    out.size = InspectorText::bytes(bytes, in.locale);
}

void inspectorDescribeUnaccounted(const InspectorInputs& in, InspectorDescription& out) {
    out.name = QStringLiteral("Unaccounted");
    out.detail = QStringLiteral("Space the scan did not find");
    out.kind = Kind::other;
    out.folder = false;
    const OpenScan* open = in.open;
    // Stays null without an open scan. The size then reads as zero, and the rows and the
    // administrator button are skipped, but the explanation still appears.
    const ScanSummary* summary = open ? &open->saved.summary : nullptr;
    out.size = InspectorText::bytes(summary ? summary->unaccountedBytes : 0, in.locale);
    out.caption = QStringLiteral("Space the volume reports as used that the scan could not see: folders it could "
                                 "not read, system data, snapshots and purgeable space.");
    if (summary) {
        // Code 1 (EPERM) and folders left unopened: refusals no account
        // may overrule here, unlike code 13, which an administrator reads.
        out.rows.push_back({QStringLiteral("Not permitted"),
                            InspectorText::count(summary->needsFullDiskAccess, in.locale),
                            QStringLiteral("inspector not permitted")});
        out.rows.push_back({QStringLiteral("Need an administrator"),
                            InspectorText::count(summary->needsAdministrator, in.locale),
                            QStringLiteral("inspector need an administrator")});
        if (summary->otherErrors >= 1) {
            out.rows.push_back({QStringLiteral("Other errors"), InspectorText::count(summary->otherErrors, in.locale),
                                QStringLiteral("inspector other errors")});
        }
        using Role = VarnelButtonStyle::Role;
        // Offered only if an administrator could read more: something was refused for that reason,
        // this scan did not already run as one, and the helper is ready.
        if (summary->needsAdministrator >= 1 && !open->saved.asAdministrator && in.helperReady) {
            const SavedScan& saved = open->saved;
            std::string title;
            // The startup volume is scanned through its data volume, whose path would make a poor
            // title, so the given name is used. Other scans take the last part of the path as
            // displayed: "/srv/photos" becomes "photos".
            if (saved.rootPath == Firmlinks::dataVolume) {
                title = in.startupName;
            } else {
                title = Paths::lastComponent(saved.displayPath);
            }
            out.administratorScan = AdministratorScanRequest{saved.rootPath, title, summary->wholeBytes};
            // The button stays visible but disabled while such a scan is starting or any scan is
            // running.
            out.buttons.push_back({InspectorCommand::scanAsAdministrator, QStringLiteral("Scan as Administrator\u2026"),
                                   Role::primary, QStringLiteral("scan as administrator"),
                                   !in.startingAdministratorScan && !in.running});
        }
    }
    // Gives the reference below something to bind to when there is no scan or index. The list is
    // then empty, so the loop body, which uses `open->index` without a test, does not run.
    const std::vector<Unreadable> none;
    const std::vector<Unreadable>& unreadable = open && open->index ? open->index->unreadable() : none;
    out.eyebrow = QStringLiteral("Not read \u00B7 %1 folders").arg(InspectorText::count(int64_t(unreadable.size()), in.locale));
    // The heading counts every record but the list is capped: 200 unreadable folders are announced
    // as 200 and 80 of them are listed.
    for (size_t i = 0; i < unreadable.size() && i < inspectorErrorsListed; ++i) {
        const Unreadable& record = unreadable[i];
        const std::string shown = open->index->firmlinks().displayPath(record.path);
        // The tests run left to right: a record may have no node, or one outside the index, and
        // both must be ruled out before the owner column is read.
        const bool yours = in.user && record.node && *record.node < open->index->count() &&
                           open->index->owner()[*record.node] == *in.user;
        out.errors.push_back({Formats::display(shown), InspectorText::reason(record.code, yours)});
    }
}

}  // namespace

// `in.map` must not be null. Whether the map has an index decides between finished and live
// panels, and `choosePanel` returns `several` or `item` only when it has one, which is what allows
// `*index` below.
InspectorDescription describe(const InspectorInputs& in) {
    const MapState& map = *in.map;
    const ScanIndex* index = map.index();
    InspectorDescription out;
    out.panel = choosePanel(map.selected(), map.selection(), index != nullptr);
    switch (out.panel) {
    case InspectorPanel::nothing: inspectorDescribeNothing(in, out); break;
    case InspectorPanel::several: inspectorDescribeSeveral(in, *index, out); break;
    case InspectorPanel::notScannedYet:
    case InspectorPanel::macOS: inspectorDescribeSpecial(in, out); break;
    case InspectorPanel::unaccounted: inspectorDescribeUnaccounted(in, out); break;
    case InspectorPanel::item:
        // The map state selects only nodes of its content; anything else
        // reads as nothing rather than out of the columns.
        if (*map.selection() < index->count()) inspectorDescribeItem(in, *index, *map.selection(), out);
        else {
            // The panel is reset along with the texts, so a caller that looks at `out.panel` does
            // not take this for an item.
            out.panel = InspectorPanel::nothing;
            inspectorDescribeNothing(in, out);
        }
        break;
    case InspectorPanel::liveItem: inspectorDescribeLiveItem(in, *map.selection(), out); break;
    }
    return out;
}

}  // namespace varnel
