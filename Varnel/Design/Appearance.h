#pragma once
// Which set of palette values the interface draws with: light or dark, and
// whether the desktop asks for increased contrast.
//
// The desktop's wish comes from the settings portal (`org.freedesktop.
// appearance`, keys `color-scheme` and `contrast`) where a portal answers;
// otherwise from the lightness of the application palette, which the
// platform theme sets from the desktop. `AppearanceWatcher` asks the portal
// asynchronously, follows its change signal and palette changes, and
// repaints every widget when the answer changes. Main thread only.

#include <cstdint>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QPalette>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace varnel {

struct Appearance {
    bool dark = false;
    bool highContrast = false;

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// What the desktop told us. The portal values are absent when no portal
// answered (no session bus, no portal, or a portal without the key).
struct AppearanceInputs {
    // `color-scheme`: 0 no preference, 1 prefer dark, 2 prefer light.
    std::optional<uint32_t> colorScheme;
    // `contrast`: 0 no preference, 1 higher contrast.
    std::optional<uint32_t> contrast;
    // HSL lightness (0-255) of the application palette's window and window
    // text colours; a palette whose text is lighter than its window is dark.
    int windowLightness = 255;
    int windowTextLightness = 0;
};

// The portal's colour scheme decides when it states a preference; "no
// preference", an unknown value or no portal defer to the palette.
// Increased contrast only when the portal asks for it.
Appearance resolveAppearance(const AppearanceInputs& inputs);

// The appearance views draw with now. Starts light, normal contrast; the
// watcher keeps it current. Setting a different value repaints every widget
// and emits `AppearanceWatcher::changed` when a watcher runs.
Appearance currentAppearance();
void setCurrentAppearance(Appearance appearance);
// Gives Qt-drawn menus, tool tips and dialogs the kit's colours for
// `appearance`; setCurrentAppearance calls it on every change.
void applyToNativeWidgets(Appearance appearance);
// The palette every dialog draws with in `appearance`.
QPalette dialogPalette(Appearance appearance);

class AppearanceWatcher : public QObject {
    Q_OBJECT
public:
    // Resolves from the palette at once, then asks the portal on `bus`
    // without waiting; its answers and changes arrive later on the main
    // thread.
    explicit AppearanceWatcher(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~AppearanceWatcher() override;

    // The watcher in force, if any (the last one created that still lives).
    static AppearanceWatcher* instance();

Q_SIGNALS:
    void changed(varnel::Appearance appearance);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& key);
    void readFinished(QDBusPendingCallWatcher* call, const QString& key, uint64_t serial);
    void store(const QString& key, std::optional<uint32_t> value);
    void resolve();

    QDBusConnection bus_;
    AppearanceInputs inputs_;
    // Per key, bumped by every change signal, so that a Read reply that a
    // change overtook does not put the older value back.
    uint64_t colorSchemeSerial_ = 0, contrastSerial_ = 0;
};

}  // namespace varnel

Q_DECLARE_METATYPE(varnel::Appearance)
