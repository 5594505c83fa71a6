// How a scan request reaches the window of its target, whether or not that
// window exists yet. Main thread only; the window layer makes a window (and
// so calls `attach`) before the request's signal returns, which is safe
// because `windowsReady` empties `waiting_` before it replays and `show`
// has delivered its intent to a registered model before it asks.

#include <cerrno>
#include <system_error>

#include "Varnel/Design/Formats.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeleteWorker.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {

ScanWindowKey AppModel::key(const std::string& rootPath) const {
    return ScanWindowKey::of(services_.volumes->identify(rootPath));
}

ScanModel* AppModel::window(const ScanWindowKey& key) const {
    const auto found = windows_.find(key);
    return found == windows_.end() ? nullptr : found->second;
}

void AppModel::windowsReady() {
    windowsReady_ = true;
    std::vector<std::pair<ScanWindowKey, ScanIntent>> taken;
    taken.swap(waiting_);
    for (const auto& [key, intent] : taken) show(key, intent);
}

void AppModel::openWindow(const QString& id) {
    if (windowsReady_) Q_EMIT windowRequested(id);
}

void AppModel::show(const ScanWindowKey& key, const ScanIntent& intent) {
    // The user has moved on from a path that named no folder.
    setRefusedFolder(std::nullopt);
    if (!windowsReady_) {
        waiting_.emplace_back(key, intent);
        return;
    }
    if (ScanModel* model = window(key)) {
        model->perform(intent);
        Q_EMIT scanWindowRequested(key, std::nullopt);
    } else {
        Q_EMIT scanWindowRequested(key, intent);
    }
}

void AppModel::show(const SavedScan& saved, const ScanIntent& intent) {
    if (isPresent(saved)) {
        show(key(saved.rootPath), intent);
    } else {
        show(ScanWindowKey{saved.rootPath, saved.volumeUUID, saved.pathInVolume}, intent);
    }
}

namespace {

// The path as a refusal names it: shown safely, and a path of thousands of
// bytes cut in the middle, keeping its start and its last names.
QString refusedPath(const std::string& path) {
    constexpr qsizetype longest = 160, kept = 75;
    QString shown = Formats::display(path);
    if (shown.size() > longest) shown = shown.left(kept) + QChar(0x2026) + shown.right(kept);
    return shown;
}

}  // namespace

void AppModel::setRefusedFolder(std::optional<QString> refused) {
    if (refusedFolder_ == refused) return;
    refusedFolder_ = std::move(refused);
    Q_EMIT refusedFolderChanged();
}

bool AppModel::scanFolder(const std::string& given) {
    // One folder is one window and one saved scan, however it was named.
    const FolderLookup lookUp = services_.volumes->lookUpFolder(given);
    if (!lookUp.folder) {
        const std::system_error error(lookUp.error ? lookUp.error : ENOENT, std::generic_category());
        setRefusedFolder(
            QStringLiteral("“%1” could not be scanned: %2").arg(refusedPath(given), Formats::errorText(error)));
        return false;
    }
    const std::string& path = *lookUp.folder;
    const ScanWindowKey target = key(path);
    const VolumeCard* card = nullptr;
    for (const VolumeCard& candidate : volumes_) {
        if (ScanWindowKey::of(ScanTarget::identify(candidate.scanRoot, candidate.identity)) == target) {
            card = &candidate;
            break;
        }
    }
    std::string title;
    if (card) {
        title = card->name;
    } else {
        title = Paths::lastComponent(path);
    }
    show(target, ScanIntent::scan(title, card ? card->used : 0));
    return true;
}

void AppModel::showVolume(const std::optional<std::string>& root) {
    if (root) {
        for (const VolumeCard& card : volumes_) {
            if (card.scanRoot == *root && card.saved) {
                show(key(*root), ScanIntent::open());
                return;
            }
        }
    }
    openWindow(QStringLiteral("start"));
}

void AppModel::attach(ScanModel* model) {
    windows_.erase(model->key());
    windows_.emplace(model->key(), model);
}

void AppModel::detach(ScanModel* model) {
    const auto found = windows_.find(model->key());
    if (found != windows_.end() && found->second == model) windows_.erase(found);
    if (administratorScan_ && *administratorScan_ == model->key()) setAdministratorScan(std::nullopt);
}

void AppModel::broadcast(const std::vector<PathChange>& changes, const ScanModel* source) {
    // Copied first: a model may close its window while it applies the changes.
    // Only the windows whose scan can hold a path of them, each with the
    // changes it can hold.
    std::vector<std::pair<ScanModel*, std::vector<PathChange>>> others;
    for (const auto& [key, model] : windows_) {
        if (model == source) continue;
        std::vector<PathChange> held;
        for (const PathChange& change : changes) {
            if (DeleteWorker::touches(change, model->key().rootPath)) held.push_back(change);
        }
        if (!held.empty()) others.emplace_back(model, std::move(held));
    }
    for (auto& [model, held] : others) model->applyExternal(held);
}

void AppModel::showStartWindowIfNoneOpen() {
    if (services_.windowShown && services_.windowShown()) return;
    if (windowsReady_) {
        openWindow(QStringLiteral("start"));
    } else if (services_.startWindowCommand) {
        services_.startWindowCommand();
    }
}

}  // namespace varnel
