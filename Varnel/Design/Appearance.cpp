#include "Varnel/Design/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

#include "Varnel/Design/Palette.h"

namespace varnel {

namespace {

const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const auto appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const auto colorSchemeKey = QStringLiteral("color-scheme");
const auto contrastKey = QStringLiteral("contrast");

Appearance current;
AppearanceWatcher* watcher = nullptr;

// `Read` wraps the value in one more variant than `ReadOne` and the change
// signal do; unwrap however many there are.
std::optional<uint32_t> unsignedValue(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint value32 = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return value32;
}

}  // namespace

Appearance resolveAppearance(const AppearanceInputs& inputs) {
    Appearance appearance;
    if (inputs.colorScheme == 1u)
        appearance.dark = true;
    else if (inputs.colorScheme == 2u)
        appearance.dark = false;
    else
        appearance.dark = inputs.windowTextLightness > inputs.windowLightness;
    appearance.highContrast = inputs.contrast == 1u;
    return appearance;
}

Appearance currentAppearance() { return current; }

void applyToNativeWidgets(Appearance appearance) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Menus, the menu bar and tool tips are drawn by Qt's style from the application
    // palette, which follows the platform theme; where that theme is light
    // and the portal asks for dark (Qt without a GNOME or KDE theme plug-in),
    // they would stay light in a dark window. They get the kit's colours
    // instead. Only these classes: the general palette is what the watcher
    // reads when no portal answers.
    const QColor surface = (appearance.dark ? Palette::surfaceWindow : Palette::surface).in(appearance);
    const QColor ink = Palette::ink.in(appearance);
    const QColor muted = Palette::inkMuted.in(appearance);
    const QColor line = Palette::hairline.in(appearance);
    QPalette palette = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
        palette.setColor(role, surface);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(role, ink);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    for (QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark})
        palette.setColor(role, line);
    palette.setColor(QPalette::Highlight, Palette::varnel.in(appearance));
    palette.setColor(QPalette::HighlightedText, Palette::onVarnel.in(appearance));
    QApplication::setPalette(palette, "QMenu");
    QToolTip::setPalette(palette);
    // The menu bar sits on the window, above the toolbar: the window's colour.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, Palette::surfaceWindow.in(appearance));
    QApplication::setPalette(palette, "QMenuBar");
    QApplication::setPalette(dialogPalette(appearance), "QDialog");
}

QPalette dialogPalette(Appearance appearance) {
    // Every dialog, Qt's own among them (the folder chooser, message boxes),
    // and all inside it: the window's colour around, the surface in lists
    // and fields, buttons a shade off the window as the kit's controls are.
    const QColor window = Palette::surfaceWindow.in(appearance);
    const QColor surface = Palette::surface.in(appearance);
    const QColor ink = Palette::ink.in(appearance);
    const QColor muted = Palette::inkMuted.in(appearance);
    const QColor control = Palette::control.in(appearance);
    const double alpha = control.alphaF();
    const auto mixed = [alpha](int top, int under) { return int(top * alpha + under * (1 - alpha) + 0.5); };
    const QColor button(mixed(control.red(), window.red()), mixed(control.green(), window.green()),
                        mixed(control.blue(), window.blue()));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, surface);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText, QPalette::BrightText})
        palette.setColor(role, ink);
    palette.setColor(QPalette::PlaceholderText, muted);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    // The style's bevels and frames: lighter and darker than the button.
    palette.setColor(QPalette::Light, button.lighter(appearance.dark ? 150 : 110));
    palette.setColor(QPalette::Midlight, button.lighter(appearance.dark ? 125 : 105));
    palette.setColor(QPalette::Mid, Palette::hairline.in(appearance));
    palette.setColor(QPalette::Dark, Palette::hairline.in(appearance).darker(appearance.dark ? 130 : 115));
    palette.setColor(QPalette::Shadow, appearance.dark ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Highlight, Palette::varnel.in(appearance));
    palette.setColor(QPalette::HighlightedText, Palette::onVarnel.in(appearance));
    palette.setColor(QPalette::Link, Palette::varnel.in(appearance));
    palette.setColor(QPalette::LinkVisited, Palette::varnel.in(appearance));
    return palette;
}

void setCurrentAppearance(Appearance appearance) {
    if (appearance == current) return;
    current = appearance;
    applyToNativeWidgets(appearance);
    // Kit views resolve their colours while painting, so a repaint is all
    // a change needs.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* widget : QApplication::allWidgets()) widget->update();
    if (watcher) Q_EMIT watcher->changed(appearance);
}

AppearanceWatcher::AppearanceWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    qRegisterMetaType<Appearance>();
    watcher = this;
    QCoreApplication::instance()->installEventFilter(this);
    resolve();
    applyToNativeWidgets(current);

    if (!bus_.isConnected()) return;
    // The change slot takes a QDBusVariant; until its type is registered Qt
    // cannot match the slot to the signal and refuses the connection.
    qRegisterMetaType<QDBusVariant>();
    // Matched on path and interface only: naming the portal's service here
    // would make Qt look up its owner with a blocking call.
    bus_.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(colorSchemeKey);
    read(contrastKey);
}

AppearanceWatcher::~AppearanceWatcher() {
    if (watcher == this) watcher = nullptr;
}

AppearanceWatcher* AppearanceWatcher::instance() { return watcher; }

bool AppearanceWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        resolve();
    return QObject::eventFilter(watched, event);
}

void AppearanceWatcher::read(const QString& key) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << appearanceGroup << key;
    // Asked of a portal that runs, never one started for this: a session
    // that only could start it (and its back ends) answers at once, and the
    // palette decides.
    message.setAutoStartService(false);
    const uint64_t serial = key == colorSchemeKey ? colorSchemeSerial_ : contrastSerial_;
    // Parented to the watcher: a reply that comes after it is gone is dropped.
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, key, serial](QDBusPendingCallWatcher* finished) { readFinished(finished, key, serial); });
}

void AppearanceWatcher::readFinished(QDBusPendingCallWatcher* call, const QString& key, uint64_t serial) {
    call->deleteLater();
    const uint64_t latest = key == colorSchemeKey ? colorSchemeSerial_ : contrastSerial_;
    if (serial != latest) return;
    QDBusPendingReply<QDBusVariant> reply = *call;
    // No portal, or one that does not know the key: the palette decides.
    if (reply.isError()) return;
    store(key, unsignedValue(QVariant::fromValue(reply.value())));
}

void AppearanceWatcher::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup) return;
    if (key == colorSchemeKey)
        ++colorSchemeSerial_;
    else if (key == contrastKey)
        ++contrastSerial_;
    else
        return;
    store(key, unsignedValue(value.variant()));
}

void AppearanceWatcher::store(const QString& key, std::optional<uint32_t> value) {
    (key == colorSchemeKey ? inputs_.colorScheme : inputs_.contrast) = value;
    resolve();
}

void AppearanceWatcher::resolve() {
    const QPalette palette = QGuiApplication::palette();
    inputs_.windowLightness = palette.color(QPalette::Window).lightness();
    inputs_.windowTextLightness = palette.color(QPalette::WindowText).lightness();
    setCurrentAppearance(resolveAppearance(inputs_));
}

}  // namespace varnel
