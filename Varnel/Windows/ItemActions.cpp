/*
 * Resolves map nodes to raw byte paths with `paths` and hands them to the desktop through
 * `launcher_`, whose functions the constructor fills in and `setLauncher` can replace. Opening,
 * Open With and showing in the file manager refuse a read-only scan first, then drop what is gone
 * with `present`, then act on the rest. What goes wrong is told through the map state's notice.
 * `menu` wires these methods to entries and passes rescans and deletions to models held by weak
 * pointers. Each change of the map state runs `followSelection`, which keeps an open preview in
 * step.
 */
#include "Varnel/Windows/ItemActions.h"

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDrag>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QStyle>
#include <QWidget>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/MenuText.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/FileManager.h"
#include "Varnel/Preview/PreviewWindow.h"
#include "VarnelCore/Find/UnusedApps.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Paths/DataHome.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {
namespace {

QUrl urlOf(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// The link itself is looked at, so a link whose target is gone still counts as on disk. Any
// failure of lstat, such as a folder that may not be searched, counts as gone.
bool onDisk(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The MIME type "Open With" asks for, from the name and the kind of file
// alone: nothing is read, so a slow disk never holds up the menu.
QMimeType typeOf(const std::string& path) {
    QMimeDatabase mimes;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    if (S_ISDIR(status.st_mode)) return mimes.mimeTypeForName(QStringLiteral("inode/directory"));
    // A symbolic link ends here too, since lstat describes the link and not its target. The
    // invalid type makes `applicationsFor` return nothing.
    if (!S_ISREG(status.st_mode)) return {};
    return mimes.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(path)), QMimeDatabase::MatchExtension);
}

// An entry's icon is either an absolute file path or a name to look up in the icon theme; an empty
// one gives a null icon.
QIcon iconOf(const DesktopEntries::Entry& app) {
    if (app.icon.isEmpty()) return {};
    if (app.icon.startsWith(QLatin1Char('/'))) return QIcon(app.icon);
    return QIcon::fromTheme(app.icon);
}

}  // namespace

// These defaults act on the real desktop, so a replacement launcher has to be set before the first
// action.
ItemActions::ItemActions(MapState& state, QObject* parent) : QObject(parent), state(state) {
    connect(&state, &MapState::stateChanged, this, &ItemActions::followSelection);
    launcher_.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    launcher_.start = [](const QStringList& arguments) {
        // The first element is the program and the rest its arguments; the test keeps `front` off
        // an empty list.
        if (!arguments.isEmpty()) QProcess::startDetached(arguments.front(), arguments.mid(1));
    };
    launcher_.reveal = [](const std::vector<std::string>& paths, QObject* context, std::function<void()> failed) {
        FileManager::reveal(paths, context, QDBusConnection::sessionBus(), {}, std::move(failed));
    };
    launcher_.apps = [](const QString& type, const QStringList& parents) { return DesktopEntries::forType(type, parents); };
}

// Nodes without an absolute path are dropped, so a result's place does not tell its node. Callers
// that need the pair ask for one node at a time.
std::vector<std::string> ItemActions::paths(const std::vector<uint32_t>& nodes) const {
    std::vector<std::string> found;
    for (uint32_t node : nodes) {
        std::string path = state.displayPath(node);
        if (!path.empty() && path.front() == '/') found.push_back(std::move(path));
    }
    return found;
}

void ItemActions::setRescans(ScanModel* scan) { rescans_ = scan; }

QList<QUrl> ItemActions::urls(const std::vector<uint32_t>& nodes) const { return state.fileUrls(nodes); }

// Keeps the order of the candidates. Although const, it may set the map's notice, and
// `toggleQuickLook` calls it for that alone; when nothing is missing the notice is left as it was.
std::vector<std::string> ItemActions::present(const std::vector<std::string>& candidates) const {
    std::vector<std::string> kept;
    std::vector<std::string> missing;
    for (const std::string& path : candidates) {
        if (onDisk(path)) kept.push_back(path);
        else missing.push_back(path);
    }
    // One missing item is named, several are counted: two gone out of five give "2 items are no
    // longer on disk" and three paths back.
    if (missing.size() == 1) {
        // Looked at once more: one that came back meanwhile is "An item".
        // The name goes in as its bytes, which a QString would not keep.
        const std::string name =
            onDisk(missing.front()) ? tr("An item").toStdString() : Paths::lastComponent(missing.front());
        std::string notice = tr("%1 is no longer on disk. Rescan to bring the scan up to date.").toStdString();
        // The marker is looked for because a translation may lack it; the notice then goes out
        // without the name.
        if (const size_t at = notice.find("%1"); at != std::string::npos) notice.replace(at, 2, name);
        state.setNotice(std::move(notice));
    } else if (missing.size() > 1) {
        state.setNotice(tr("%1 items are no longer on disk. Rescan to bring the scan up to date.")
                            .arg(Formats::count(int64_t(missing.size())))
                            .toStdString());
    }
    return kept;
}

// The caller owns the result until it hands it to Qt, as `drag` does.
std::unique_ptr<QMimeData> ItemActions::pasteboardWriter(uint32_t node) const {
    const QList<QUrl> list = urls({node});
    if (list.isEmpty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls({list.front()});
    return data;
}

// A node without a path, or a null source, starts no drag.
void ItemActions::drag(uint32_t node, QWidget* source) const {
    std::unique_ptr<QMimeData> data = pasteboardWriter(node);
    if (!data || !source) return;
    auto* drag = new QDrag(source);
    const QStyle::StandardPixmap icon = state.isFolder(node) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon;
    drag->setPixmap(source->style()->standardIcon(icon).pixmap(32, 32, QIcon::Normal));
    // The middle of the 32 by 32 picture, so the pointer holds it at its centre.
    drag->setHotSpot(QPoint(16, 16));
    // The drag takes ownership of the data, hence the release; Qt deletes the drag object itself.
    drag->setMimeData(data.release());
    // Copy is the only action on offer, so the receiving program cannot ask for a move. The call
    // returns when the drag has ended.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ItemActions::copyPaths(const std::vector<uint32_t>& nodes) const {
    if (std::unique_ptr<QMimeData> data = state.pathsData(nodes)) {
        // The clipboard takes ownership here. When there is no data it is not touched and keeps
        // what it held.
        QGuiApplication::clipboard()->setMimeData(data.release());
    }
}

// Tries each item that is still there and gathers those that did not open; these share one notice
// and, if some application fits, one menu.
void ItemActions::open(const std::vector<uint32_t>& nodes) {
    if (state.readOnly()) return;
    std::vector<std::pair<uint32_t, std::string>> items;
    std::vector<std::string> all;
    for (uint32_t node : nodes) {
        // Asked node by node so that each path stays paired with its node, which the offered menu
        // needs later.
        for (std::string& path : paths({node})) {
            all.push_back(path);
            items.emplace_back(node, std::move(path));
        }
    }
    const std::vector<std::string> kept = present(all);  // the notice names what is gone
    std::vector<uint32_t> unopened;
    std::string firstUnopened;
    for (const auto& [node, path] : items) {
        // An item that is gone is skipped and does not count as unopened, since `present` has
        // reported it.
        if (std::find(kept.begin(), kept.end(), path) == kept.end()) continue;
        // The desktop's opener takes any file and fails later on its own when
        // no program opens its type: that is known here first.
        if (!applicationsFor(path).empty() && launcher_.open(urlOf(path))) continue;
        if (unopened.empty()) firstUnopened = path;
        unopened.push_back(node);
    }
    if (unopened.empty()) return;
    // The notice names the first unopened item only, while the menu below acts on all of them.
    state.setNotice("No app is set to open \u201C" + Paths::lastComponent(firstUnopened) + "\u201D.");
    // This list is empty when no application fits the type, and then the notice is all. It holds
    // entries when the opener itself refused the file.
    const std::vector<DesktopEntries::Entry> apps = applicationsFor(firstUnopened);
    if (apps.empty()) return;
    // At most one offer stays up. The weak pointer is null once an earlier menu has closed and
    // deleted itself, and deleting null does nothing.
    delete offered_.data();
    QWidget* window = QApplication::activeWindow();
    auto* menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("open with offer"));
    menu->setTitle(QStringLiteral("Open With"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSection(QStringLiteral("Open With"));
    addApplications(*menu, apps, unopened);
    offered_ = menu;
    // At the pointer when it is over the window, else (a key was pressed
    // with the pointer elsewhere) in the window's middle.
    QPoint at = QCursor::pos();
    if (window && !window->frameGeometry().contains(at)) at = window->mapToGlobal(window->rect().center());
    // `popup` returns at once, unlike `exec`, so the menu has to live on the heap and delete
    // itself when closed.
    menu->popup(at);
}

// An application may need several command lines for several files, so each line is started on its
// own.
void ItemActions::openWith(const DesktopEntries::Entry& app, const std::vector<uint32_t>& nodes) const {
    if (state.readOnly()) return;
    const std::vector<std::string> kept = present(paths(nodes));
    if (kept.empty()) return;
    for (const QStringList& line : DesktopEntries::commandLines(app, kept)) launcher_.start(line);
}

QMenu* ItemActions::offeredOpenWith() const { return offered_.data(); }

void ItemActions::reveal(const std::vector<uint32_t>& nodes) {
    if (state.readOnly()) return;
    const std::vector<std::string> kept = present(paths(nodes));
    if (kept.empty()) return;
    QPointer<ItemActions> self(this);
    // The failure may be reported after this object is gone, hence the weak pointer. The paths
    // copied are those of all the nodes, also of items `present` left out.
    launcher_.reveal(kept, this, [self, nodes] {
        if (!self) return;
        self->copyPaths(nodes);
        self->state.setNotice("No file manager answered. The path is copied.");
    });
}

std::vector<PreviewItem> ItemActions::previewItems(const std::vector<uint32_t>& nodes) const {
    std::vector<PreviewItem> items;
    const ScanIndex* index = state.index();
    for (uint32_t node : nodes) {
        std::vector<std::string> found = paths({node});
        if (found.empty()) continue;
        PreviewItem item{std::move(found.front()), 0, 0};
        // Without an index, or with a node number beyond it, the item keeps zero for count and
        // size instead of reading past the arrays.
        if (index && node < uint32_t(index->count())) {
            // The node itself is taken off its total: a total of 8 shows as 7 items.
            item.items = int64_t(index->totalCount()[node]) - 1;
            item.bytes = index->totalSize()[node];
        }
        items.push_back(std::move(item));
    }
    return items;
}

// A preview shown for this object is hidden, and otherwise one is opened for the chosen items.
void ItemActions::toggleQuickLook() {
    if (state.readOnly()) return;
    if (PreviewWindow::shownFor(this)) {
        PreviewWindow::shared().hide();
        return;
    }
    const std::vector<uint32_t> nodes = chosen();
    std::vector<PreviewItem> items = previewItems(nodes);
    present(paths(nodes));  // says what went missing
    // `previewItems` does not look at the disk, so the items that are gone are taken out here;
    // with none left no preview opens.
    items.erase(std::remove_if(items.begin(), items.end(), [](const PreviewItem& item) { return !onDisk(item.path); }),
                items.end());
    if (items.empty()) return;
    PreviewWindow::shared().present(std::move(items), 0, this);
}

void ItemActions::followSelection() {
    // Only a preview that belongs to this object follows. The disk is not checked, so moving
    // through the map sets no notice about missing items.
    if (PreviewWindow::shownFor(this)) PreviewWindow::shared().follow(previewItems(chosen()), this);
    Q_EMIT selectionFollowed();
    Q_EMIT chosenChanged();
}

std::vector<DesktopEntries::Entry> ItemActions::applications(const std::vector<uint32_t>& nodes) const {
    const std::vector<std::string> found = paths(nodes);
    // The first node that has a path decides for the whole selection, even when the others are of
    // different types.
    return found.empty() ? std::vector<DesktopEntries::Entry>{} : applicationsFor(found.front());
}

std::vector<DesktopEntries::Entry> ItemActions::applicationsFor(const std::string& path) const {
    const QMimeType type = typeOf(path);
    if (!type.isValid() || !launcher_.apps) return {};
    std::vector<DesktopEntries::Entry> apps = launcher_.apps(type.name(), type.allAncestors());
    // Keeps the front of the list, where the default stands: of 34 applications the first 20 are
    // offered.
    if (apps.size() > 20) apps.resize(20);
    return apps;
}

void ItemActions::addApplications(QMenu& menu, const std::vector<DesktopEntries::Entry>& apps,
                                  const std::vector<uint32_t>& nodes) {
    QPointer<ItemActions> self(this);
    for (const DesktopEntries::Entry& app : apps) {
        QAction* entry = menu.addAction(iconOf(app).pixmap(16, 16), menuText(app.name));
        // Each handler holds its own copy of the entry and the nodes, because the caller's lists
        // may be gone by the time of the click.
        QObject::connect(entry, &QAction::triggered, this, [self, app, nodes] {
            if (self) self->openWith(app, nodes);
        });
    }
}

// Built anew for each call, with the enabled states as they are at this moment; the caller owns
// the menu.
std::unique_ptr<QMenu> ItemActions::menu(const std::vector<uint32_t>& nodes, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("item menu"));
    QPointer<ItemActions> self(this);
    const std::vector<std::string> found = paths(nodes);
    const bool usable = !found.empty() && !state.readOnly();
    const auto add = [&](const QString& title, bool enabled, std::function<void()> run) {
        QAction* action = menu->addAction(title);
        action->setEnabled(enabled);
        // The commands passed in hold a bare `this`, so the weak pointer is tested before any of
        // them runs.
        QObject::connect(action, &QAction::triggered, this, [self, run = std::move(run)] {
            if (self) run();
        });
        return action;
    };
    add(QStringLiteral("Preview"), usable, [this] { toggleQuickLook(); });
    add(QStringLiteral("Open"), usable, [this, nodes] { open(nodes); });
    QMenu* with = menu->addMenu(QStringLiteral("Open With"));
    with->setObjectName(QStringLiteral("open with"));
    // For an unusable selection the disk and the desktop entries are not asked at all.
    const std::vector<DesktopEntries::Entry> apps = usable ? applications(nodes) : std::vector<DesktopEntries::Entry>{};
    addApplications(*with, apps, nodes);
    with->menuAction()->setEnabled(usable && !apps.empty());
    menu->addSeparator();
    add(QStringLiteral("Show in File Manager"), usable, [this, nodes] { reveal(nodes); });
    add(QStringLiteral("Copy Path"), usable, [this, nodes] { copyPaths(nodes); });
    // Without an index there are no folders to tell apart and no identity to tie a deletion to, so
    // the menu ends here.
    if (!state.index() || state.readOnly()) return menu;

    if (nodes.size() == 1 && state.isFolder(nodes.front())) {
        menu->addSeparator();
        const uint32_t folder = nodes.front();
        // Whether folders can be rescanned is settled as the menu is built. The model is tested
        // again at the click, since it may have gone while the menu was up.
        add(QStringLiteral("Rescan Folder"), rescans_ && rescans_->canRescanFolders(), [this, folder] {
            if (rescans_) rescans_->rescan(folder);
        });
    }
    menu->addSeparator();
    // A Trash folder chosen alone gets Empty Trash in place of the delete entries. Chosen together
    // with other items it is treated like any folder.
    if (nodes.size() == 1 && !found.empty() && isTrashFolder(found.front())) {
        add(QStringLiteral("Empty Trash…"), true, [this] {
            if (deletes_) deletes_->askEmptyTrash();
        });
        return menu;
    }
    const QString refusal = deleteRefusal(nodes);
    const bool deletable = usable && refusal.isEmpty();
    // The nodes are numbers in the index shown now; the menu may stay up
    // while another index replaces it, whose numbers name other items.
    const IndexIdentity generation = state.index()->identity();
    // Qt menus show no tips unless told to, and the reason for a disabled delete entry would stay
    // hidden.
    menu->setToolTipsVisible(true);
    // The elements of a braced list are evaluated from left to right, so Move to Trash is added
    // before Delete Immediately.
    for (QAction* action :
         {add(QStringLiteral("Move to Trash"), deletable,
              [this, nodes, generation] {
                  if (deletes_) deletes_->ask(DeleteAction::moveToTrash, nodes, std::nullopt, generation);
              }),
          add(QStringLiteral("Delete Immediately…"), deletable,
              [this, nodes, generation] {
                  if (deletes_) deletes_->ask(DeleteAction::deleteImmediately, nodes, std::nullopt, generation);
              })})
        action->setToolTip(refusal);
    return menu;
}

// The first node with a reason decides, so one item that may not be deleted turns the delete
// entries off for the whole selection.
QString ItemActions::deleteRefusal(const std::vector<uint32_t>& nodes) const {
    if (!places_) places_ = FindModel::placesOf(FindModel::homeFolder());
    for (uint32_t node : nodes) {
        const std::string_view reason = UnusedApps::deleteDisabledReason(state.displayPath(node), *places_, "");
        if (!reason.empty()) return QString::fromUtf8(reason.data(), qsizetype(reason.size()));
    }
    return {};
}

std::vector<uint32_t> ItemActions::chosen() const { return chosen_ ? chosen_() : state.selected(); }

void ItemActions::showMenu(const std::vector<uint32_t>& nodes, QPoint globalPos, QWidget* parent) {
    if (nodes.empty()) return;
    // The temporary owner lives until the end of this statement, which `exec` holds up until the
    // menu closes.
    menu(nodes, parent)->exec(globalPos);
}

std::string ItemActions::trashFolder() { return DataHome::trash(DataHome::currentHome()); }

// The folder told by the window is compared as it stands, and its `files` folder counts too: for
// "/mnt/a/.Trash-1000", "/mnt/a/.Trash-1000/files" also matches. An empty answer leaves the
// decision to `isTrash`.
bool ItemActions::isTrashFolder(const std::string& path) const {
    if (trash_) {
        const std::string trash = trash_();
        if (!trash.empty() && (path == trash || path == trash + "/files")) return true;
    }
    return isTrash(path);
}

// Goes by names alone and does not look at the disk. For user id 1000, "/mnt/a/.Trash-1000/" and
// "/mnt/a/.Trash/1000" are Trash folders, while "/mnt/a/.Trash" and "/mnt/a/.Trash/1001" are not.
bool ItemActions::isTrash(const std::string& path) {
    std::string tidy = path;
    while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
    // The test for an empty path keeps it from matching an empty Trash folder.
    if (!tidy.empty() && tidy == trashFolder()) return true;
    const std::string uid = std::to_string(::getuid());
    const std::string name = Paths::lastComponent(tidy);
    if (name == ".Trash-" + uid) return true;
    return name == uid && Paths::lastComponent(Paths::parentFolder(tidy)) == ".Trash";
}

}  // namespace varnel
