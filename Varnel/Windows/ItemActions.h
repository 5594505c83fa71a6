#pragma once
// The one place of a scan window that turns map nodes into files and acts
// on them: the context menu that the map, the outline and the found tables
// show for a selection, opening, Open With, showing in the file manager,
// the preview, copying paths and dragging. It also decides whether a path
// is the Trash. It never deletes anything itself: its delete entries ask
// the window's DeleteModel (told by `setDeletes`), its Rescan Folder the
// window's ScanModel (told by `setRescans`), which also says whether folders
// can be rescanned now.
//
// One per scan window, made by it over the window's map state, which
// outlives it. Items that are gone from the disk are skipped by open,
// reveal, the preview and Open With, and the map's notice says how many.
// A read-only scan (its disk away) opens, reveals and previews nothing and
// disables every menu entry; Copy still copies.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Platform/DesktopEntries.h"
#include "Varnel/Preview/PreviewContent.h"
#include "VarnelCore/Paths/HomePlaces.h"

class QMenu;
class QMimeData;
class QWidget;

namespace varnel {

class DeleteModel;
class MapState;
class ScanModel;

class ItemActions final : public QObject {
    Q_OBJECT
public:
    explicit ItemActions(MapState& state, QObject* parent = nullptr);

    MapState& state;
    // Where the menu's delete entries go; without one they do nothing.
    void setDeletes(DeleteModel* deletes) { deletes_ = deletes; }
    // Where Rescan Folder goes; without one it is disabled.
    void setRescans(ScanModel* scan);
    // The items the user has chosen where the keyboard is in the window,
    // which the Item menu's entries and the preview act on; the window
    // tells how to find them (a list shows only some of the map's
    // selection) and says when they may have changed (`chosenChanged`),
    // else they are the map's selection.
    void setChosen(std::function<std::vector<uint32_t>()> chosen) { chosen_ = std::move(chosen); }
    std::vector<uint32_t> chosen() const;

    // How files are opened and programs started; the desktop's own unless a
    // test looks at what would happen. `open` says whether the opener
    // started; `reveal` calls `failed` when no file manager answered and no
    // program opened the folder either.
    struct Launcher {
        std::function<bool(const QUrl&)> open;
        std::function<void(const QStringList& arguments)> start;  // program first
        std::function<void(const std::vector<std::string>& paths, QObject* context, std::function<void()> failed)>
            reveal;
        std::function<std::vector<DesktopEntries::Entry>(const QString& mimeType, const QStringList& parents)> apps;
    };
    void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

    // file:// URLs of the nodes' paths, made from their raw bytes; nodes
    // without a path (map-only ids, no content, live nodes before the first
    // snapshot) are left out, so the list may be shorter.
    QList<QUrl> urls(const std::vector<uint32_t>& nodes) const;
    // The raw paths behind `urls`.
    std::vector<std::string> paths(const std::vector<uint32_t>& nodes) const;
    // The paths that are still on disk (lstat: links are not followed); the
    // map's notice names what is missing.
    std::vector<std::string> present(const std::vector<std::string>& paths) const;
    // The drag data of one node (its file URL), or null when it has no path.
    std::unique_ptr<QMimeData> pasteboardWriter(uint32_t node) const;
    // Drags one node out of `source` (a copy, whatever the destination).
    void drag(uint32_t node, QWidget* source) const;
    // Puts the nodes' paths on the clipboard as text, one a line (each as
    // MapState::pathsData gives it) with no line feed after the last;
    // nothing when none has a path.
    void copyPaths(const std::vector<uint32_t>& nodes) const;
    // Opens each item with the desktop's default. An item no desktop entry
    // opens, or that the opener could not take, is named in the map's
    // notice ("No app is set to open “name”."), and when some entries
    // could open it after all, they are offered in an Open With menu at the
    // pointer (`offeredOpenWith`).
    void open(const std::vector<uint32_t>& nodes);
    // Opens the items with an application's desktop entry.
    void openWith(const DesktopEntries::Entry& app, const std::vector<uint32_t>& nodes) const;
    // When no file manager answers and no folder opens, the paths are
    // copied and the notice says so.
    void reveal(const std::vector<uint32_t>& nodes);
    // The Open With menu that `open` offered last, while it is up.
    QMenu* offeredOpenWith() const;
    // Shows the preview of the selection, or hides it when it is up.
    void toggleQuickLook();
    // The applications "Open With" offers for the nodes: those of the first
    // item's type, its default first; at most 20.
    std::vector<DesktopEntries::Entry> applications(const std::vector<uint32_t>& nodes) const;
    // Adds the applications as entries that open the nodes with them.
    void addApplications(QMenu& menu, const std::vector<DesktopEntries::Entry>& apps,
                         const std::vector<uint32_t>& nodes);

    // Why the nodes may not be moved to the Trash or deleted here, empty
    // when they may: a Flatpak app, or anything inside one, is removed with
    // the software manager.
    QString deleteRefusal(const std::vector<uint32_t>& nodes) const;

    // The context menu of item commands for the nodes; never null. Its
    // delete entries are off, with the reason as their tip, for nodes that
    // may not be deleted here, and ask for nothing once the scan the menu
    // was made for has been renumbered (a rescan ended while it was up).
    std::unique_ptr<QMenu> menu(const std::vector<uint32_t>& nodes, QWidget* parent);
    // Shows the context menu of the nodes at a point of the screen.
    void showMenu(const std::vector<uint32_t>& nodes, QPoint globalPos, QWidget* parent);

    // The user's Trash: the freedesktop.org home Trash.
    static std::string trashFolder();
    // Whether a path is a Trash folder: the home Trash, or a volume's own
    // (".Trash-<uid>", or "<uid>" inside ".Trash").
    static bool isTrash(const std::string& path);
    // The Trash that Empty Trash empties for this window's scan (its
    // volume's), told by the window; the rule above when none is told.
    void setTrashFolder(std::function<std::string()> trash) { trash_ = std::move(trash); }
    // Whether a path is that Trash (or its files/ folder), or any Trash by the rule.
    bool isTrashFolder(const std::string& path) const;

Q_SIGNALS:
    // After every change of the state's content, zoom path or selection.
    void selectionFollowed();
    // What `chosen` gives may have changed: the map's selection, a list's,
    // or where the keyboard is.
    void chosenChanged();

private:
    void followSelection();
    // The applications for one path's type; at most 20.
    std::vector<DesktopEntries::Entry> applicationsFor(const std::string& path) const;
    std::vector<PreviewItem> previewItems(const std::vector<uint32_t>& nodes) const;

    Launcher launcher_;
    QPointer<DeleteModel> deletes_;
    QPointer<ScanModel> rescans_;
    std::function<std::vector<uint32_t>()> chosen_;
    std::function<std::string()> trash_;
    // The user's places, read once (a file of the configuration home).
    mutable std::optional<HomePlaces> places_;
    QPointer<QMenu> offered_;
};

}  // namespace varnel
