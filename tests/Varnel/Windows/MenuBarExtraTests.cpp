// The tray without a tray host (offscreen there is none): the compact size,
// the label, the items of its window and its menu, what choosing them asks
// of the app model, and free space everywhere it shows agreeing with df.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QtTest/QTest>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/LowDiskAlerts.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Windows/MenuBarExtra.h"
#include "Varnel/Windows/VolumeCardView.h"
#include "Varnel/Workspace/SidebarTexts.h"
#include "support/DiskFree.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FakeUpdater.h"
#include "tests/Varnel/Model/SettledAppModel.h"
#include "tests/Varnel/Model/WindowRequests.h"
#include "tests/Varnel/Windows/ShownTexts.h"

namespace varnel {
namespace {

const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);

}  // namespace

void PrintTo(const MenuBarLabel& label, std::ostream* out) {
    *out << '"' << label.text.toStdString() << "\", \"" << label.accessibleName.toStdString() << "\", "
         << (label.low ? "low" : "not low");
}

namespace {

VolumeCard trayCard(const std::string& root, const std::string& name, int64_t used, int64_t capacity) {
    VolumeCard card;
    card.id = card.scanRoot = root;
    card.name = name;
    card.used = used;
    card.capacity = capacity;
    return card;
}

TEST(MenuBarView, compactSizes) {
    const struct {
        int64_t bytes;
        const char *en, *de;
    } rows[] = {
        {0, "0 bytes", "0 bytes"},
        {999, "999 bytes", "999 bytes"},
        {1000, "1.0 KB", "1,0 KB"},
        {45'600'000'000, "45.6 GB", "45,6 GB"},
        {123'456'789'012, "123 GB", "123 GB"},
        {999'999, "1,000 KB", "1.000 KB"},  // the unit is chosen before rounding
        {99'960, "100.0 KB", "100,0 KB"},
        {2'000'000'000'000'000'000, "2,000 PB", "2.000 PB"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(compactBytes(row.bytes, usEnglish).toStdString(), row.en);
        EXPECT_EQ(compactBytes(row.bytes, QLocale(QLocale::German, QLocale::Germany)).toStdString(), row.de);
    }
}

TEST(MenuBarView, theLabel) {
    EXPECT_EQ(menuBarLabel(std::nullopt, usEnglish), (MenuBarLabel{"Varnel", "Varnel", false}));
    EXPECT_EQ(menuBarLabel(trayCard("/", "Debian", 54'400'000'000, 100'000'000'000), usEnglish),
              (MenuBarLabel{"45.6 GB", "Debian: 45.6 GB free", false}));
    EXPECT_TRUE(menuBarLabel(trayCard("/", "Debian", 460'000'000'000, 500'000'000'000), usEnglish).low);
}

// The items in order, each as "<identifier> | <title> | <free> | <detail>",
// dividers as "-" and disabled actions marked.
std::vector<std::string> described(const std::vector<MenuBarItem>& items) {
    std::vector<std::string> lines;
    for (const MenuBarItem& item : items) {
        if (item.kind == MenuBarItem::Kind::divider) {
            lines.push_back("-");
            continue;
        }
        std::string line = (item.identifier + QStringLiteral(" | ") + item.title).toStdString();
        if (item.kind == MenuBarItem::Kind::volume) line += (" | " + item.free + " | " + item.detail).toStdString();
        if (!item.enabled) line += " (disabled)";
        lines.push_back(line);
    }
    return lines;
}

TEST(MenuBarView, itemsOfTheWindowAndTheMenu) {
    VolumeCard startup = trayCard("/", "Debian", 400'000'000'000, 500'000'000'000);
    startup.saved = SavedScan{};
    const std::vector<VolumeCard> cards{startup, trayCard("/media/ann/Backup", "Backup", 960'000'000'000, 1'000'000'000'000)};
    EXPECT_EQ(described(MenuBarItems::make(cards, {}, usEnglish)),
              (std::vector<std::string>{
                  "menu volume / | Debian | 100 GB free | 400 GB used of 500 GB",
                  "menu volume /media/ann/Backup | Backup | 40 GB free | Below 10 % free",
                  "-",
                  "menu open varnel | Open Varnel",
                  "menu / | Open Debian",
                  "menu /media/ann/Backup | Scan Backup",
                  "-",
                  "menu settings | Settings…",
                  "menu quit | Quit Varnel",
              }));
    // A build that checks for updates, which cannot check now.
    EXPECT_EQ(described(MenuBarItems::make({}, {std::nullopt, true, false}, usEnglish)),
              (std::vector<std::string>{"-", "menu open varnel | Open Varnel", "-",
                                        "menu check for updates | Check for Updates… (disabled)", "-",
                                        "menu settings | Settings…", "menu quit | Quit Varnel"}));
    // An update waiting takes the place of the check.
    EXPECT_EQ(described(MenuBarItems::make({}, {QStringLiteral("2.1"), true, true}, usEnglish)),
              (std::vector<std::string>{"-", "menu open varnel | Open Varnel",
                                        "menu update available | Update Available: Varnel 2.1…", "-",
                                        "menu settings | Settings…", "menu quit | Quit Varnel"}));
}

TEST(MenuBarView, volumeRowsAtTheEdges) {
    const struct {
        const char* name;
        int64_t used, capacity;
        bool low;
        const char* free;
        double fraction;
        const char* accessible;
    } rows[] = {
        {"exactly 10 % free", 900, 1000, false, "100 bytes free", 0.9, "X: 100 bytes free of 1 KB"},
        {"a byte less", 901, 1000, true, "99 bytes free", 0.901, "X: 99 bytes free of 1 KB, below 10 percent free"},
        {"used above the capacity", 1200, 1000, true, "0 bytes free", 1.2,
         "X: 0 bytes free of 1 KB, below 10 percent free"},
        {"capacity 0", 7, 0, false, "0 bytes free", 7, "X: 0 bytes free of 0 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MenuBarItem item = MenuBarItems::make({trayCard("/x", "X", row.used, row.capacity)}, {}, usEnglish)[0];
        EXPECT_EQ(item.low, row.low);
        EXPECT_EQ(item.free.toStdString(), row.free);
        EXPECT_DOUBLE_EQ(item.fraction, row.fraction);
        EXPECT_EQ(item.accessibleName.toStdString(), row.accessible);
        EXPECT_EQ(item.detail == QStringLiteral("Below 10 % free"), row.low);
    }
}

// New items fill the rows of the items shown before in place: the keyboard
// stays on its row, the rows show what the items say, a new item gets a row
// of its own and the row of an item that went goes.
TEST(MenuBarView, rowsAreFilledInPlaceAndTheKeyboardStays) {
    std::vector<VolumeCard> cards{trayCard("/", "Debian", 400'000'000'000, 500'000'000'000),
                                  trayCard("/media/ann/Backup", "Backup", 100'000'000'000, 1'000'000'000'000)};
    std::vector<std::pair<MenuBarItem::Action, int>> chosen;
    MenuBarView view([&](MenuBarItem::Action action, int card) { chosen.emplace_back(action, card); });
    view.setItems(MenuBarItems::make(cards, {}, usEnglish));
    view.show();
    QApplication::setActiveWindow(&view);
    if (QApplication::activeWindow() != &view) GTEST_SKIP() << "this platform makes no window active";
    const QString scanBackup = QStringLiteral("menu /media/ann/Backup");
    for (int step = 0; step < 20 && (!QApplication::focusWidget() || QApplication::focusWidget()->objectName() != scanBackup);
         ++step)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && focused->objectName() == scanBackup);
    const QPointer<QWidget> backup = view.findChild<QWidget*>(QStringLiteral("menu volume /media/ann/Backup"));
    const QPointer<QWidget> quit = view.findChild<QWidget*>(QStringLiteral("menu quit"));
    ASSERT_TRUE(backup && quit);

    // Backup nearly full, and an update waiting: a row comes between.
    cards[1].used = 960'000'000'000;
    const std::vector<MenuBarItem> items = MenuBarItems::make(cards, {QStringLiteral("2.1"), true, true}, usEnglish);
    view.setItems(items);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(backup && quit && focused) << "kept";
    EXPECT_EQ(QApplication::focusWidget(), focused.data());
    EXPECT_EQ(backup->accessibleName(), items[1].accessibleName);
    QStringList expected{items[1].title, items[1].free, items[1].detail};
    expected.sort();
    EXPECT_EQ(test::shownTexts(*backup), expected);
    ASSERT_TRUE(view.findChild<QWidget*>(QStringLiteral("menu update available")));
    // Top to bottom in the items' order, each row in the window's height.
    view.layout()->activate();
    int top = -1;
    for (const MenuBarItem& item : items) {
        if (item.identifier.isEmpty()) continue;
        const QWidget* row = view.findChild<QWidget*>(item.identifier);
        ASSERT_TRUE(row) << item.identifier.toStdString();
        EXPECT_GT(row->y(), top) << item.identifier.toStdString();
        EXPECT_LE(row->geometry().bottom(), view.height()) << item.identifier.toStdString();
        top = row->y();
    }
    // The focused row still runs its own item.
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_EQ(chosen, (std::vector<std::pair<MenuBarItem::Action, int>>{{MenuBarItem::Action::show, 1}}));

    // Backup unplugged: its rows go.
    view.setItems(MenuBarItems::make({cards[0]}, {}, usEnglish));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(backup);
    EXPECT_FALSE(focused);
    EXPECT_TRUE(quit);
}

// The extra on an app model: what the tray shows, its menu, and what the
// window's rows ask of the model.
struct TrayFixture {
    test::TempFolder folder;
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    test::FakeVolumes volumes;
    test::SettledAppModel model;
    test::WindowRequests windows;
    std::unique_ptr<QSystemTrayIcon> tray;

    test::FakeUpdater* updater = nullptr;

    explicit TrayFixture(bool updates = false) {
        QLocale::setDefault(usEnglish);
        volumes.add("/", "ROOT", 600'000'000'000).name = "Debian";  // 400 GB of 1 TB free
        volumes.add("/media/ann/Backup", "BACKUP", 950'000'000'000, "Backup");
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.checkAccess = [] { return FullDiskAccess::granted; };
        if (updates) {
            services.makeUpdates = [this](QObject* parent) { return test::fakeUpdates(parent, updater); };
        }
        services.observe = false;
        model = test::makeSettledAppModel(std::move(services));
        windows.follow(*model);
        tray.reset(makeMenuBarExtra(*model));
    }
    ~TrayFixture() { QLocale::setDefault(QLocale::system()); }
    MenuBarExtra& extra() { return *tray->findChild<MenuBarExtra*>(); }
    QAction* menuItem(const QString& identifier) { return tray->contextMenu()->findChild<QAction*>(identifier); }
};

// The colour of the icon's plate, beside the drive it carries.
QColor plateOf(const QIcon& icon) { return icon.pixmap(64).toImage().pixelColor(4, 32); }

TEST(MenuBarExtra, followsTheStartupVolume) {
    TrayFixture f;
    // The figure with what it is.
    EXPECT_EQ(f.tray->toolTip(), QStringLiteral("400 GB free"));
    EXPECT_EQ(plateOf(f.tray->icon()), MenuBarExtra::plate(false));
    f.volumes.mounted[0].space->used = 950'000'000'000;
    f.model->refreshVolumes();
    EXPECT_EQ(f.tray->toolTip(), QStringLiteral("50.0 GB free"));
    EXPECT_EQ(plateOf(f.tray->icon()), MenuBarExtra::plate(true));
    // No startup volume: the program's name.
    f.volumes.mounted.erase(f.volumes.mounted.begin());
    f.model->refreshVolumes();
    EXPECT_EQ(f.tray->toolTip(), QStringLiteral("Varnel"));
    EXPECT_EQ(plateOf(f.tray->icon()), MenuBarExtra::plate(false));
}

TEST(MenuBarExtra, theMenuHoldsTheWindowsItems) {
    TrayFixture f;
    std::vector<std::string> texts;
    for (QAction* action : f.tray->contextMenu()->actions()) {
        texts.push_back(action->isSeparator() ? "-"
                                              : (action->objectName() + " | " + action->text() +
                                                 (action->isEnabled() ? "" : " (disabled)"))
                                                    .toStdString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "menu volume / | Debian: 400 GB free (disabled)",
                         "menu volume /media/ann/Backup | Backup: 50 GB free, below 10 % free (disabled)",
                         "-",
                         "menu open varnel | Open Varnel",
                         "menu / | Scan Debian",
                         "menu /media/ann/Backup | Scan Backup",
                         "-",
                         "menu settings | Settings…",
                         "menu quit | Quit Varnel",
                     }));
    // Before it shows, the menu's volumes are read afresh.
    const size_t readings = f.volumes.log.size();
    Q_EMIT f.tray->contextMenu()->aboutToShow();
    EXPECT_GT(f.volumes.log.size(), readings);
    // A name with "&" is not taken for a shortcut mark.
    f.volumes.mounted[1].name = "Tom & Jerry";
    f.model->refreshVolumes();
    EXPECT_EQ(f.menuItem(QStringLiteral("menu /media/ann/Backup"))->text(), QStringLiteral("Scan Tom && Jerry"));

    f.menuItem(QStringLiteral("menu /media/ann/Backup"))->trigger();
    f.menuItem(QStringLiteral("menu open varnel"))->trigger();
    f.menuItem(QStringLiteral("menu settings"))->trigger();
    EXPECT_EQ(f.windows.opened, (std::vector<std::string>{"/media/ann/Backup", "start", "settings"}));
    EXPECT_EQ(f.windows.intents[0], ScanIntent::scan("Tom & Jerry", 950'000'000'000));
}

// The update items follow the update mirror: the check while no update
// waits (disabled while the updater cannot check), else the waiting update;
// both ask the updater to check.
TEST(MenuBarExtra, theUpdateItemsFollowTheUpdater) {
    TrayFixture f(true);
    ASSERT_NE(f.updater, nullptr);
    QAction* check = f.menuItem(QStringLiteral("menu check for updates"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    f.updater->canCheck = false;
    Q_EMIT f.updater->canCheckForUpdatesChanged();
    EXPECT_FALSE(f.menuItem(QStringLiteral("menu check for updates"))->isEnabled());
    f.updater->canCheck = true;
    Q_EMIT f.updater->canCheckForUpdatesChanged();
    f.menuItem(QStringLiteral("menu check for updates"))->trigger();
    EXPECT_EQ(f.updater->checksAsked, 1);

    f.updater->delegate->willHandleShowingUpdate(false, {QStringLiteral("2.1"), {}, QUrl()}, false);
    EXPECT_EQ(f.menuItem(QStringLiteral("menu check for updates")), nullptr);
    QAction* update = f.menuItem(QStringLiteral("menu update available"));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->text(), QStringLiteral("Update Available: Varnel 2.1…"));
    update->trigger();
    EXPECT_EQ(f.updater->checksAsked, 2);
}

// A click on the icon rebuilds the cards (and runs the low-disk check),
// then shows the window; its rows act and close it.
TEST(MenuBarExtra, aClickShowsTheWindowOfEveryVolume) {
    TrayFixture f;
    const size_t readings = f.volumes.log.size();
    f.volumes.add("/media/ann/Stick", "STICK", 10, "Stick");  // mounted since the last refresh
    Q_EMIT f.tray->activated(QSystemTrayIcon::Trigger);
    MenuBarView* window = f.extra().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(f.volumes.log.size(), readings);
    EXPECT_EQ(window->width(), MenuBarView::windowWidth);
    QWidget* stick = window->findChild<QWidget*>(QStringLiteral("menu volume /media/ann/Stick"));
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->accessibleName(), QStringLiteral("Stick: 1 TB free of 1 TB"));
    QWidget* backup = window->findChild<QWidget*>(QStringLiteral("menu volume /media/ann/Backup"));
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->accessibleName(), QStringLiteral("Backup: 50 GB free of 1 TB, below 10 percent free"));

    auto* row = window->findChild<MenuBarActionRow*>(QStringLiteral("menu /media/ann/Stick"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("Scan Stick"));
    row->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(f.windows.opened, std::vector<std::string>{"/media/ann/Stick"});

    // Clicking the icon again while the window shows closes it.
    Q_EMIT f.tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// Free space, wherever it is shown or compared, is what df calls available:
// the start window's cards, the tray's label and rows, the low-disk
// alerts' fraction and text, and the scan window's sidebar line.
TEST(MenuBarExtra, freeSpaceEverywhereIsWhatDfCallsAvailable) {
    QLocale::setDefault(usEnglish);
    LinuxVolumes source;
    int compared = 0;
    for (const MountedVolume& volume : source.volumes()) {
        const auto made = VolumeCards::make(volume);
        if (!made) continue;
        const std::string root = made->scanRoot;
        SCOPED_TRACE(root);
        const auto reading = test::quietDiskFree(
            root,
            [&] {
                std::optional<VolumeCard> card;
                for (const MountedVolume& candidate : source.volumes()) {
                    if (candidate.mountPoint == volume.mountPoint) card = VolumeCards::make(candidate);
                }
                return card;
            },
            [](const test::DiskFree& df, const std::optional<VolumeCard>& card) {
                return card && VolumeCards::freeBytes(*card) == df.available && card->used == df.used;
            });
        if (!reading || !reading->second) continue;
        const auto& [df, card] = *reading;
        const int64_t free = VolumeCards::freeBytes(*card);
        EXPECT_NEAR(double(free), double(df.available), test::diskFreeSlack(df));
        EXPECT_NEAR(double(card->used), double(df.used), test::diskFreeSlack(df));
        // Every view shows and compares that one figure.
        const QString freeText = Formats::bytes(free);
        EXPECT_EQ(VolumeCardParts::freeBytes(*card), free);
        EXPECT_EQ(MenuBarItems::make({*card}, {})[0].free, freeText + QStringLiteral(" free"));
        if (root == "/") {
            EXPECT_EQ(menuBarLabel(*card).text, compactBytes(free));
        }
        EXPECT_DOUBLE_EQ(*VolumeCards::freeFraction(*card), double(free) / double(card->used + free));
        EXPECT_TRUE(LowDiskAlerts::notification(*card).body.startsWith(freeText + QStringLiteral(" free (")));
        // The sidebar: the volume's capacity now less what a scan found used.
        EXPECT_TRUE(SidebarTexts::freeLine(card->capacity, card->used).startsWith(freeText + QStringLiteral(" free of ")));
        ++compared;
    }
    QLocale::setDefault(QLocale::system());
    if (compared == 0) GTEST_SKIP() << "df is not available or no volume has a card";
}

}  // namespace
}  // namespace varnel
