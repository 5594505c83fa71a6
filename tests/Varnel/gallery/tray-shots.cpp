// varnel-tray-shots DIR: PNG pictures of the tray's window and context menu
// (grabbed from the widgets: without a tray host there is no icon to click)
// on three volumes, one of them low, with an update check in the build, light
// and dark; and the low-disk notification as a notification server on a
// private session bus received it: its fields in notification.txt, and a
// picture of them laid out as a desktop shows a notification, light and
// dark. Run under xvfb-run -a.

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "tests/Varnel/gallery/ShotSupport.h"
#include "Varnel/Platform/DesktopNotifications.h"
#include "Varnel/Windows/MenuBarExtra.h"
#include "support/FakeVolumes.h"
#include "tests/Varnel/Model/FakeUpdater.h"
#include "tests/Varnel/Platform/FakeNotificationServer.h"

namespace varnel {
namespace {

using shots::save;
using shots::waitUntil;

// Three volumes: the startup disk with a saved scan, a backup disk below
// 10 % free, and a stick.
struct TrayApp {
    // Declared first, so the folder outlasts the storage and the model that use paths in it.
    QTemporaryDir home;
    AppStorage storage{home.filePath(QStringLiteral("settings.ini"))};
    test::FakeVolumes volumes;
    test::FakeUpdater* updater = nullptr;
    std::unique_ptr<AppModel> model;

    // Without notifications, as trayShots calls it, the model gets a null service. A caller that
    // passes one must keep it alive longer than this object.
    explicit TrayApp(DesktopNotifications* notifications = nullptr) {
        // The third figure is the space used: 331 of 511 GB leaves about 35 % free. Each returned
        // reference is finished with before the next add.
        auto& root = volumes.add("/", "ROOT", 331'000'000'000);
        root.name = "Debian";
        root.space->capacity = 511'000'000'000;
        auto& backup = volumes.add("/media/ann/Backup", "BACKUP", 1'925'000'000'000, "Backup");
        // 1,925 of 2,000 GB used leaves 75 GB, or 3.75 %, which is what makes this volume the low
        // one.
        backup.space->capacity = 2'000'000'000'000;
        backup.isInternal = false;
        auto& stick = volumes.add("/media/ann/STICK", "STICK", 35'700'000'000, "STICK");
        stick.space->capacity = 64'000'000'000;
        stick.isInternal = false;
        stick.isRemovable = true;
        QDir().mkpath(home.filePath(QStringLiteral("scans")));
        SavedScan scan;
        scan.id = "00000000-0000-0000-0000-000000000001";
        scan.rootPath = scan.displayPath = "/";
        // The same identifier the root volume was added with, which ties the saved scan to that
        // volume.
        scan.volumeUUID = "ROOT";
        scan.scanned = scan.updated = 100;
        // Recorded through a store of its own before the model exists, so the scan is already in
        // the folder when the model opens its store there.
        SavedScanStore(home.filePath(QStringLiteral("scans")).toStdString()).record(scan);
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] {
            return std::optional<SavedScanStore>(SavedScanStore(home.filePath(QStringLiteral("scans")).toStdString()));
        };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeUpdates = [this](QObject* parent) { return test::fakeUpdates(parent, updater); };
        services.notifications = notifications;
        services.observe = false;
        model = std::make_unique<AppModel>(std::move(services));
        // Called within the constructor, so whoever makes a TrayApp gets a model that has been
        // told its windows are ready and can go straight on to wait for the alert.
        model->windowsReady();
    }
};

// Uses one TrayApp for the window, the menu and the icons. tray is declared after app, so it is
// destroyed before the model it was made from.
bool trayShots(const QString& folder, const QString& end) {
    TrayApp app;
    std::unique_ptr<QSystemTrayIcon> tray(makeMenuBarExtra(*app.model));
    // The extra is a child of the tray icon and goes with it; it must not be deleted here.
    MenuBarExtra* extra = tray->findChild<MenuBarExtra*>();
    extra->showWindow(QPoint(700, 40));
    bool ok = save(extra->window(), folder, QStringLiteral("window") + end);
    // Hidden before the menu opens, so the two are not on screen together.
    extra->window()->hide();
    // popup() returns at once, while exec() would block here until someone closed the menu.
    tray->contextMenu()->popup(QPoint(700, 40));
    ok = save(tray->contextMenu(), folder, QStringLiteral("menu") + end) && ok;
    tray->contextMenu()->hide();
    // The icon as the tray gets it, normal and low, at 22 and 44 pixels.
    QPixmap icons(4 * 48, 48);
    // A new pixmap has undefined contents, so it is filled before anything is drawn on it.
    icons.fill(Palette::surfaceWindow());
    QPainter painter(&icons);
    int x = 0;
    for (bool low : {false, true}) {
        for (int size : {22, 44}) {
            // Each icon is centred in a cell of 48: size 22 starts 13 in and size 44 starts 2 in.
            // The cells begin at 0, 48, 96 and 144, the two normal icons first and then the two
            // low ones.
            painter.drawPixmap(x + (48 - size) / 2, (48 - size) / 2, MenuBarExtra::icon(low).pixmap(size));
            x += 48;
        }
    }
    // Ends the painting before the pixmap is saved.
    painter.end();
    const QString path = folder + QStringLiteral("/icon") + end + QStringLiteral(".png");
    std::printf("%s %s\n", icons.save(path) ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// The fields a notification server received, laid out as a desktop shows a
// notification: the program's name, the title, the body and the action.
class NotificationPicture : public QWidget {
public:
    explicit NotificationPicture(const test::FakeNotificationServer::Notify& got) {
        setFixedWidth(360);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(14, 12, 14, 12);
        stack->setSpacing(6);
        stack->addWidget(new KitText(got.appName, Font::varnelCaption(), Palette::inkMuted, 1));
        stack->addWidget(new KitText(got.summary, Font::varnelHeadline(), Palette::ink, 2));
        stack->addWidget(new KitText(got.body, Font::varnelBody(), Palette::ink, 0));
        // The notification protocol sends actions as a flat list of key and label in turn, so the
        // labels are at 1, 3 and so on. A list of four gives two buttons; an empty one gives none.
        for (int index = 1; index < got.actions.size(); index += 2) {
            stack->addWidget(VarnelButtonStyle{VarnelButtonStyle::Role::plain, true}.button(got.actions[index], {}));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Palette::hairline());
        painter.setBrush(Palette::surface());
        // Half a pixel in on each side, the centre of a line one pixel wide falls on a pixel's
        // centre and the border stays sharp. The corners outside the curve are left to the widget
        // behind.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The order of the locals matters. The server must be on the bus before TrayApp starts its first
// check, or the alert would find nobody to receive it. On the way out the app goes first, then the
// notifications it points to, the server and the bus.
bool notificationShots(const QString& folder) {
    test::PrivateSessionBus bus;
    if (!bus.running()) {
        std::fprintf(stderr, "no dbus-daemon: no notification pictures\n");
        return false;
    }
    test::FakeNotificationServer server;
    // The server and the program get a connection each, so the notification really crosses the
    // bus.
    if (!server.serveOn(bus.connect(QStringLiteral("notification server")))) return false;
    DesktopNotifications notifications(bus.connect(QStringLiteral("varnel")));
    TrayApp app(&notifications);  // its first check alerts the backup disk
    waitUntil([&] { return !server.received.empty(); });
    // The wait can also end without a notification, so this is checked again before the first one
    // is read.
    if (server.received.empty()) return false;
    const test::FakeNotificationServer::Notify& got = server.received[0];
    QString fields;
    fields += QStringLiteral("app_name: ") + got.appName + QLatin1Char('\n');
    fields += QStringLiteral("replaces_id: ") + QString::number(got.replaces) + QLatin1Char('\n');
    fields += QStringLiteral("app_icon: ") + got.icon + QLatin1Char('\n');
    fields += QStringLiteral("summary: ") + got.summary + QLatin1Char('\n');
    fields += QStringLiteral("body: ") + got.body + QLatin1Char('\n');
    fields += QStringLiteral("actions: ") + got.actions.join(QStringLiteral(", ")) + QLatin1Char('\n');
    for (auto hint = got.hints.begin(); hint != got.hints.end(); ++hint) {
        // A byte, which is how the urgency hint is sent, would become a character as text: a value
        // of 1 would print as a control character. As a number it prints as 1.
        const QString value = hint.value().metaType() == QMetaType::fromType<uchar>()
                                  ? QString::number(hint.value().toUInt())
                                  : hint.value().toString();
        // The type's name is written beside the value, as the text alone does not tell a number
        // from a string that reads the same.
        fields += QStringLiteral("hint ") + hint.key() + QStringLiteral(": ") + value +
                  QStringLiteral(" (") + QString::fromLatin1(hint.value().metaType().name()) + QStringLiteral(")\n");
    }
    fields += QStringLiteral("expire_timeout: ") + QString::number(got.timeout) + QLatin1Char('\n');
    // Written once, ahead of the loop, because the fields do not depend on the appearance.
    QFile text(folder + QStringLiteral("/notification.txt"));
    if (!text.open(QIODevice::WriteOnly)) return false;
    text.write(fields.toUtf8());
    text.close();
    std::printf("wrote %s\n", qPrintable(text.fileName()));
    bool ok = true;
    for (const auto& [appearance, suffix] : {std::pair{Appearance{false, false}, "light"}, {Appearance{true, false}, "dark"}}) {
        setCurrentAppearance(appearance);
        QWidget background;
        auto* layout = new QVBoxLayout(&background);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(new NotificationPicture(got));
        // A plain widget paints no background by default; with this set it fills itself with the
        // palette's Window colour chosen below.
        background.setAutoFillBackground(true);
        QPalette palette = background.palette();
        palette.setColor(QPalette::Window, Palette::surfaceWindow());
        background.setPalette(palette);
        background.show();
        // Takes the size the layout asks for: 360 for the picture and 16 on either side, so 392
        // wide, and as tall as the text needs.
        background.adjustSize();
        ok = save(&background, folder, QStringLiteral("notification-") + QString::fromLatin1(suffix)) && ok;
    }
    return ok;
}

}  // namespace
}  // namespace varnel

int main(int argc, char** argv) {
    using namespace varnel;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnel-tray-shots OUTPUT_FOLDER\n");
        return 2;
    }
    // Fixes how numbers and dates are written, whatever the machine's settings. It affects only
    // locales made afterwards, so it comes before the first TrayApp.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;
    for (const auto& [appearance, suffix] : {std::pair{Appearance{false, false}, "light"}, {Appearance{true, false}, "dark"}}) {
        setCurrentAppearance(appearance);
        ok = trayShots(folder, QLatin1Char('-') + QString::fromLatin1(suffix)) && ok;
    }
    // Outside the loop, because it goes through both appearances itself. It also runs when a tray
    // picture has failed.
    ok = notificationShots(folder) && ok;
    return ok ? 0 : 1;
}
