#pragma once
// The application's one link to the update framework: it makes the
// framework's controller when the build names an update feed on HTTPS and
// its public key, mirrors the updater's state as observable properties the
// settings window and the menus follow, writes the user's two update
// settings back to the updater, and, as the framework's delegate, keeps an
// update that a scheduled check found while the application was not in
// front as `waiting` instead of letting the framework show it.
//
// Without a usable feed and key there is no controller: the mirrors keep
// their first values for the life of the process and nothing shows update
// controls. Each property announces only a change; assigning an equal
// value stores it silently. A value that came from the updater is never
// written back to it, and a user's change is written once.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include "Varnel/Platform/UpdateController.h"

namespace varnel {

class AppStorage;

// What the build names for updates: the feed's address and the Base64
// form of its Ed25519 public key.
struct UpdateConfiguration {
    QString feed;
    QString publicKey;

    // The build's own (both empty unless the build sets them).
    static UpdateConfiguration built();
    // The feed's address when it is on HTTPS and the key when it decodes to
    // a whole Ed25519 key; none otherwise.
    std::optional<std::pair<QUrl, QByteArray>> usable() const;
};

class Updates : public QObject, private UpdateDelegate {
    Q_OBJECT
public:
    // Makes the framework's controller for a usable feed and key.
    using MakeController = std::function<std::unique_ptr<UpdateController>(const QUrl& feed, const QByteArray& key)>;

    Updates(const UpdateConfiguration& configuration, MakeController make, QObject* parent = nullptr);
    ~Updates() override;

    // The framework of this program: the feed updater, its settings in
    // `storage` (may be null), checking against `currentVersion`.
    static MakeController feedUpdater(AppStorage* storage, QString currentVersion);

    bool canCheck() const { return canCheck_; }
    const std::optional<QString>& waiting() const { return waiting_; }
    const std::optional<QDateTime>& lastChecked() const { return lastChecked_; }
    bool checksAutomatically() const { return checksAutomatically_; }
    void setChecksAutomatically(bool on);
    bool installsAutomatically() const { return installsAutomatically_; }
    void setInstallsAutomatically(bool on);
    // None without a usable configuration.
    UpdateController* controller() const { return controller_; }

    // The check of the settings card, the Check for Updates… command and
    // the tray: the controller's check, which presents any update there is,
    // the waiting one included. Nothing without a controller.
    void check();
    // The presentation the framework asked for was closed by the user.
    void presentationClosed();

Q_SIGNALS:
    void canCheckChanged();
    void waitingChanged();
    void lastCheckedChanged();
    void checksAutomaticallyChanged();
    void installsAutomaticallyChanged();
    // The framework's own window, for the window layer to show.
    void presentationRequested(const varnel::UpdatePresentation& presentation);

private:
    void setCanCheck(bool can);
    void setWaiting(std::optional<QString> version);
    void setLastChecked(std::optional<QDateTime> date);

    // UpdateDelegate.
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
    void willHandleShowingUpdate(bool handleShowing, const UpdateItem& item, bool userInitiated) override;
    void didReceiveUserAttention(const UpdateItem& item) override;
    void willFinishUpdateSession() override;

    bool canCheck_ = false;
    std::optional<QString> waiting_;
    std::optional<QDateTime> lastChecked_;
    bool checksAutomatically_ = false;
    bool installsAutomatically_ = false;
    UpdateController* controller_ = nullptr;  // a child of this object
};

}  // namespace varnel
