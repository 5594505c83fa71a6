/*
 * Opens the application's windows on request, brings one that already stands forward, and forgets
 * each when it is destroyed. Scan windows sit in a map by key, with a second list holding the same
 * keys in opening order, and the two must change together. Opening or closing a start or scan
 * window writes the session anew until the session is ended. Storage must therefore be bound
 * before a session is restored, and the session ended before the windows are torn down at quit.
 */
#include "Varnel/Windows/Scenes.h"

#include <algorithm>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "Varnel/Design/WindowKeys.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/AppStorage.h"

namespace varnel {
namespace {

void bringForward(QWidget* window) {
    window->show();
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Platforms without window stacking (offscreen) only complain about it.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
    window->activateWindow();
}

}  // namespace

Scenes::Scenes(Factories factories, QObject* parent) : QObject(parent), factories_(std::move(factories)) {}

Scenes::~Scenes() {
    // Comes first, while the windows still stand, so their keys are kept; the deletions below then
    // save nothing.
    endSession();
    delete tray_;
    // Taken out first: each window's destruction erases its own entry.
    const auto scans = std::move(scans_);
    // A moved-from map has no promised content. Emptied, it gives the destroyed handlers nothing
    // to erase while the local map is walked.
    scans_.clear();
    for (const auto& [key, window] : scans) delete window.data();
    delete start_.data();
    delete settings_.data();
}

void Scenes::follow(AppModel& app) {
    connect(&app, &AppModel::windowRequested, this, &Scenes::open);
    connect(&app, &AppModel::scanWindowRequested, this,
            [this](const ScanWindowKey& key, const std::optional<ScanIntent>& intent) { openScan(key, intent); });
    // Both signals are connected by now, so requests released here find a listener.
    app.windowsReady();
}

QWidget* Scenes::open(const QString& id) {
    if (id == QLatin1String("start")) return openStart();
    if (id == QLatin1String("settings")) return openSettings();
    return nullptr;
}

// Goes by object name over the whole application, so it needs no instance. The settings window
// matches neither test and does not count.
bool Scenes::anyShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QString id = widget->objectName();
        if (widget->isVisible() && (id == QLatin1String("start") || id.startsWith(QLatin1String("scan")))) return true;
    }
    return false;
}

QWidget* Scenes::openStart() {
    // Null at first and again after a close, since closing deletes the window.
    if (!start_) {
        start_ = factories_.start();
        start_->setObjectName(QStringLiteral("start"));
        start_->setAttribute(Qt::WA_DeleteOnClose);
        start_->resize(startWidth, startHeight);
        // A widget announces its end before the pointers to it are cleared.
        connect(start_, &QObject::destroyed, this, [this] {
            // Cleared before the save, so the session records the start window as closed.
            start_ = nullptr;
            saveSession();
        });
    }
    bringForward(start_);
    saveSession();
    return start_;
}

QWidget* Scenes::openScan(const ScanWindowKey& key, const std::optional<ScanIntent>& intent) {
    // The intent reaches only a newly made window; one that stands is just brought forward.
    const auto found = scans_.find(key);
    if (found != scans_.end() && found->second) {
        bringForward(found->second);
        return found->second;
    }
    QWidget* window = factories_.scan(key, intent);
    // The counter only goes up, so a name is not used twice: after scan-1 closes, the next window
    // is scan-2.
    window->setObjectName(QStringLiteral("scan-%1").arg(++scanCount_));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(scanWidth, scanHeight);
    // emplace leaves an existing entry alone, so one whose window is gone must be erased first.
    scans_.erase(key);
    scans_.emplace(key, window);
    // Forget the window when it goes, unless another one took its key meanwhile.
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
    order_.push_back(key);
    connect(window, &QObject::destroyed, this, [this, key, window] {
        const auto entry = scans_.find(key);
        // The captured pointer is compared but not followed, as its window is being destroyed. An
        // entry already emptied counts as this window's too.
        if (entry != scans_.end() && (entry->second == window || !entry->second)) {
            scans_.erase(entry);
            order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
        }
        saveSession();
    });
    bringForward(window);
    saveSession();
    return window;
}

// The settings window is not part of the session, so opening it saves nothing.
QWidget* Scenes::openSettings() {
    if (!settings_) {
        settings_ = factories_.settings();
        settings_->setObjectName(QStringLiteral("settings"));
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        WindowKeys::closeWith(settings_, true);
    }
    bringForward(settings_);
    return settings_;
}

// Null both for an unknown key and for a window already gone.
QWidget* Scenes::scanWindow(const ScanWindowKey& key) const {
    const auto found = scans_.find(key);
    return found == scans_.end() ? nullptr : found->second.data();
}

size_t Scenes::scanWindowCount() const {
    size_t count = 0;
    for (const auto& [key, window] : scans_) count += window ? 1 : 0;
    return count;
}

// The windows come in the hash map's order, not the order they were opened in.
std::vector<QWidget*> Scenes::scanWindows() const {
    std::vector<QWidget*> windows;
    for (const auto& [key, window] : scans_) {
        if (window) windows.push_back(window);
    }
    return windows;
}

void Scenes::bindTray(AppStorage& storage, const QString& key) {
    setTray(storage.boolean(key, true));
    connect(&storage, &AppStorage::changed, this, [this, &storage, key](const QString& changed) {
        if (changed == key) setTray(storage.boolean(key, true));
    });
}

// The storage is not owned and must stay alive until endSession lets go of it.
void Scenes::bindSession(AppStorage& storage) { session_ = &storage; }

void Scenes::endSession() {
    if (!session_) return;
    saveSession();
    session_ = nullptr;
}

void Scenes::saveSession() {
    if (!session_) return;
    // Encoded keys are bytes: a list of byte arrays reads back as a list
    // whatever its length (the settings file gives a one-text list back as
    // a plain text).
    QVariantList keys;
    for (const ScanWindowKey& key : order_) {
        if (scanWindow(key)) keys.push_back(key.encoded());
    }
    session_->setValue(QLatin1String(sessionScansKey), keys);
    session_->setValue(QLatin1String(sessionStartKey), static_cast<bool>(start_));
}

size_t Scenes::restoreSession() {
    if (!session_) return 0;
    // Both values are read before any window opens, because each openScan saves the session over
    // them: with two stored keys, only one is left in storage after the first window.
    const QVariant stored = session_->value(QLatin1String(sessionScansKey));
    const bool startWasOpen = session_->boolean(QLatin1String(sessionStartKey), false);
    QList<QByteArray> encoded;
    if (stored.typeId() == QMetaType::QByteArray) encoded.push_back(stored.toByteArray());
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant& key : stored.toList()) {
            if (key.typeId() == QMetaType::QByteArray) encoded.push_back(key.toByteArray());
        }
    }
    size_t opened = 0;
    for (const QByteArray& text : encoded) {
        // A damaged entry is skipped: it names no window.
        if (const auto key = ScanWindowKey::decoded(text)) {
            openScan(*key);
            ++opened;
        }
    }
    // With two readable keys and the start window closed at quit, two scan windows open and
    // nothing else; with no readable key the start window opens, so the user is not left without
    // one.
    if (startWasOpen || opened == 0) openStart();
    return opened;
}

void Scenes::setTray(bool inserted) {
    // Asking for the state already in force does nothing, so no second icon is made.
    if (inserted == (tray_ != nullptr)) return;
    if (!inserted) {
        delete tray_;
        tray_ = nullptr;
        return;
    }
    // The tray factory may be left empty; a plain icon is made then.
    tray_ = factories_.tray ? factories_.tray() : new QSystemTrayIcon;
    tray_->show();
}

}  // namespace varnel
