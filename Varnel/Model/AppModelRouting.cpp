// How a scan request reaches the window of its target, whether or not that
// window exists yet. Main thread only; opening a window may show it (and so
// call `use` and `attach`) before `show` returns, which is safe because
// `use` empties `waiting_` before it replays and `show` has delivered or
// parked its intent before it opens the window.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QWidget>

#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"

namespace varnel {

ScanWindowKey AppModel::key(const std::string& rootPath) const {
    return ScanWindowKey::of(services_.volumes->identify(rootPath));
}

ScanModel* AppModel::window(const ScanWindowKey& key) const {
    const auto found = windows_.find(key);
    return found == windows_.end() ? nullptr : found->second;
}

void AppModel::use(OpenWindowAction action) {
    openWindow_ = std::move(action);
    std::vector<std::pair<ScanWindowKey, ScanIntent>> taken;
    taken.swap(waiting_);
    for (const auto& [key, intent] : taken) show(key, intent);
}

void AppModel::show(const ScanWindowKey& key, const ScanIntent& intent) {
    if (!openWindow_) {
        waiting_.emplace_back(key, intent);
        return;
    }
    if (ScanModel* model = window(key)) {
        model->perform(intent);
    } else {
        pending_.erase(key);  // the stored key keeps the latest root path too
        pending_.emplace(key, intent);
    }
    const OpenWindowAction action = *openWindow_;  // the call may replace it
    action(key);
}

void AppModel::show(const SavedScan& saved, const ScanIntent& intent) {
    if (isPresent(saved)) {
        show(key(saved.rootPath), intent);
    } else {
        show(ScanWindowKey{saved.rootPath, saved.volumeUUID, saved.pathInVolume}, intent);
    }
}

bool AppModel::scanFolder(const std::string& path) {
    if (!services_.volumes->isFolder(path)) return false;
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
        const size_t slash = path.find_last_of('/');
        title = slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
    }
    show(target, ScanIntent::scan(title, card ? card->used : 0));
    return true;
}

void AppModel::chooseFolder() {
    QFileDialog panel(nullptr, QStringLiteral("Choose a folder or volume to scan."));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Scan"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    scanFolder(QFile::encodeName(panel.selectedFiles().first()).toStdString());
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
    if (openWindow_) (*openWindow_)(QStringLiteral("start"));
}

std::optional<ScanIntent> AppModel::attach(ScanModel* model) {
    windows_.erase(model->key());
    windows_.emplace(model->key(), model);
    const auto parked = pending_.find(model->key());
    if (parked == pending_.end()) return std::nullopt;
    ScanIntent intent = parked->second;
    pending_.erase(parked);
    return intent;
}

void AppModel::detach(ScanModel* model) {
    const auto found = windows_.find(model->key());
    if (found != windows_.end() && found->second == model) windows_.erase(found);
    if (administratorScan_ && *administratorScan_ == model->key()) setAdministratorScan(std::nullopt);
}

void AppModel::broadcast(const std::vector<PathChange>& changes, const ScanModel* source) {
    // Copied first: a model may close its window while it applies the changes.
    std::vector<ScanModel*> others;
    for (const auto& [key, model] : windows_) {
        if (model != source) others.push_back(model);
    }
    for (ScanModel* model : others) model->applyExternal(changes);
}

void AppModel::showStartWindowIfNoneOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QString id = widget->objectName();
        if (widget->isVisible() && (id == QLatin1String("start") || id.startsWith(QLatin1String("scan")))) return;
    }
    if (openWindow_) {
        (*openWindow_)(QStringLiteral("start"));
    } else if (services_.startWindowCommand) {
        services_.startWindowCommand();
    }
}

}  // namespace varnel
