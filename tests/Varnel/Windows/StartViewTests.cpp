// The start window: the welcome panel and its Return key, drops and opened
// URLs, removing saved scans (confirmed, cancelled, failing), closing after
// a hand-over, keyboard reach; the volume meters and saved-scan names.

#include <gtest/gtest.h>

#include <QAccessible>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPalette>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AlertKeys.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Card.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/MoreButton.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/FolderDialog.h"
#include "Varnel/Windows/StartView.h"
#include "Varnel/Windows/VolumeCardView.h"
#include "Varnel/Windows/WelcomeView.h"
#include "Varnel/Design/TimedText.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FixedUnits.h"
#include "tests/Varnel/Model/WindowRequests.h"
#include "tests/Varnel/Windows/ShownTexts.h"

namespace varnel {
namespace start_view_tests {

using test::FixedUnits;

SavedScan folderScan(const std::string& id, const std::string& name) {
    SavedScan saved;
    saved.id = id;
    saved.rootPath = saved.displayPath = "/media/usb/" + name;
    saved.volumeUUID = "USB";
    saved.volumeName = "Stick";
    saved.pathInVolume = name;
    saved.scanned = saved.updated = 1'700'000'000;
    saved.summary.scannedBytes = 123'000;
    return saved;
}


struct Fixture {
    test::TempFolder folder;
    std::shared_ptr<FixedUnits> units = std::make_shared<FixedUnits>();
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    test::FakeVolumes volumes;
    SavedScanStore store{folder.path()};
    std::unique_ptr<AppModel> model;
    test::WindowRequests requests;
    std::vector<std::string>& opened = requests.opened;  // what the window layer was asked, in order
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    std::unique_ptr<StartView> view;

    explicit Fixture(bool welcomed = true, std::vector<SavedScan> saved = {}, bool startup = true) {
        if (startup) volumes.add("/", "ROOT", 5000, "System");
        volumes.add("/media/usb", "USB", 700, "Stick");
        for (const char* name : {"/media/usb/Music", "/media/usb/Films"}) {
            volumes.folders.insert(name);
            volumes.existing.insert(name);
        }
        volumes.existing.insert("/media/usb/song.mp3");
        for (const SavedScan& scan : saved) store.record(scan);
        storage.setBoolean(StorageKeys::welcomed, welcomed);
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] { return std::optional<SavedScanStore>(store); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.makeHelper = [this](QObject* parent) {
            return new PrivilegedHelper(units, [] { return true; }, parent);
        };
        services.observe = false;
        model = std::make_unique<AppModel>(std::move(services));
        waitForHelper();
        requests.follow(*model);
        view = std::make_unique<StartView>(*model, storage);
        view->setScheduler([this](int ms, std::function<void()> dismiss) { scheduled.emplace_back(ms, dismiss); });
        view->show();
        QApplication::setActiveWindow(view.get());
    }
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    QAction* action(const QString& name) const {
        for (QMenu* menu : view->findChildren<QMenu*>()) {
            for (QAction* item : menu->actions()) {
                if (item->objectName() == name) return item;
            }
        }
        return nullptr;
    }
    // The helper's state read, and the list rebuilt for it.
    void waitForHelper() {
        QTRY_VERIFY_WITH_TIMEOUT(!model->helper().refreshing(), 10'000);
        if (view) settle();
    }
    // Lets queued rebuilds and deferred deletes run.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // A drop goes where the drag entered.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }
};

QUrl local(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

TEST(StartView, dropsScanOnlyTheFirstFolderAndIgnoreEverythingElse) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"two folders", {local("/media/usb/Music"), local("/media/usb/Films")}, {"/media/usb/Music"}},
        {"a file", {local("/media/usb/song.mp3")}, {}},
        {"a vanished folder", {local("/media/usb/Gone")}, {}},
        {"another scheme", {QUrl(QStringLiteral("https://example.org/media/usb/Music"))}, {}},
        {"a file before a folder", {local("/media/usb/song.mp3"), local("/media/usb/Music")}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.opened.clear();
        const bool accepted = f.drop(c.urls);
        EXPECT_EQ(f.opened, c.opened);
        EXPECT_EQ(accepted, !c.opened.empty());
        // Only a taken drop closes the window.
        EXPECT_EQ(f.scheduled.size(), c.opened.size());
        EXPECT_TRUE(f.view->isVisible());
    }
}

TEST(StartView, closesTheWindowOnlyWhenTheDelayAfterAHandOverEnds) {
    Fixture f(true, {folderScan("11111111-2222-3333-4444-555555555555", "Music")});
    auto* open = f.find<StyledButton>(QStringLiteral("open folder /media/usb/Music"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(f.opened.back(), "/media/usb/Music");
    ASSERT_EQ(f.scheduled.size(), 1u);
    EXPECT_EQ(f.scheduled[0].first, 200);
    EXPECT_TRUE(f.view->isVisible());  // the delay has not run out
    f.scheduled[0].second();
    EXPECT_FALSE(f.view->isVisible());
}

TEST(StartView, removingASavedScanAsksFirst) {
    const SavedScan music = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        Fixture f(true, {music});
        QAction* remove = f.action(QStringLiteral("remove folder /media/usb/Music"));
        ASSERT_NE(remove, nullptr);
        remove->trigger();
        ASSERT_NE(f.view->removalDialog(), nullptr);
        EXPECT_EQ(f.view->removalDialog()->text(), QStringLiteral("Remove the saved scan of Music?"));
        EXPECT_EQ(f.view->removing(), std::optional<SavedScan>(music));
        f.view->removalDialog()
            ->findChild<QPushButton*>(confirm ? QStringLiteral("confirm remove") : QStringLiteral("cancel remove"))
            ->click();
        Fixture::settle();
        EXPECT_EQ(f.view->removing(), std::nullopt);
        EXPECT_EQ(f.store.list().size(), confirm ? 0u : 1u);
        EXPECT_EQ(f.find(QStringLiteral("open folder /media/usb/Music")) != nullptr, !confirm);
        EXPECT_EQ(f.find(QStringLiteral("removal failure")), nullptr);
        EXPECT_TRUE(f.scheduled.empty());
    }
}

// Return, Enter and Space press the button that has the keyboard; Return
// on the untouched question presses Cancel, where its focus starts.
TEST(StartView, theRemovalQuestionPressesTheButtonThatHasTheKeyboard) {
    const SavedScan music = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    struct Case {
        const char* focus;  // null: where the focus starts
        Qt::Key key;
        bool removes;
    };
    for (const Case& c : {Case{nullptr, Qt::Key_Return, false}, Case{nullptr, Qt::Key_Enter, false},
                          Case{"confirm remove", Qt::Key_Return, true}, Case{"confirm remove", Qt::Key_Enter, true},
                          Case{"confirm remove", Qt::Key_Space, true}, Case{"cancel remove", Qt::Key_Return, false},
                          Case{"cancel remove", Qt::Key_Space, false}}) {
        SCOPED_TRACE(testing::Message() << (c.focus ? c.focus : "untouched") << " " << c.key);
        Fixture f(true, {music});
        f.action(QStringLiteral("remove folder /media/usb/Music"))->trigger();
        QMessageBox* dialog = f.view->removalDialog();
        ASSERT_NE(dialog, nullptr);
        QAbstractButton* expected = dialog->findChild<QPushButton*>(c.removes ? "confirm remove" : "cancel remove");
        QAbstractButton* target = c.focus ? dialog->findChild<QPushButton*>(c.focus) : nullptr;
        EXPECT_EQ(test::pressWithKeyboard(dialog, target, c.key), expected);
        Fixture::settle();
        EXPECT_EQ(f.store.list().size(), c.removes ? 0u : 1u);
    }
}

TEST(StartView, aRemovalThatFailsIsReported) {
    const SavedScan music = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    Fixture f(true, {music});
    // An index that cannot be unlinked, even by root: a folder with content.
    const std::string index = f.store.indexURL(music.id);
    ASSERT_EQ(::mkdir(index.c_str(), 0755), 0);
    std::ofstream(index + "/inside") << "x";
    f.action(QStringLiteral("remove folder /media/usb/Music"))->trigger();
    f.view->removalDialog()->findChild<QPushButton*>(QStringLiteral("confirm remove"))->click();
    Fixture::settle();
    auto* failure = f.find<KitText>(QStringLiteral("removal failure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("The saved scan could not be removed: "))) << failure->text().toStdString();
    EXPECT_GT(failure->text().size(), QStringLiteral("The saved scan could not be removed: ").size());
    // In words for people: neither the file nor the system's name of the error.
    EXPECT_FALSE(failure->text().contains(QString::fromLocal8Bit(std::strerror(EISDIR)))) << failure->text().toStdString();
    EXPECT_FALSE(failure->text().contains(QString::fromStdString(music.id))) << failure->text().toStdString();
    // The record went first, so the scan is no longer listed.
    EXPECT_TRUE(f.store.list().empty());
    EXPECT_EQ(f.find(QStringLiteral("open folder /media/usb/Music")), nullptr);
}

TEST(StartView, returnTriggersTheWelcomeButtonAndLeavesTheWelcomeForGood) {
    Fixture f(false);
    ASSERT_TRUE(f.view->showsWelcome());
    EXPECT_FALSE(f.find(QStringLiteral("choose folder"))->isVisible());
    ASSERT_NE(f.view->welcome()->startupButton(), nullptr);
    EXPECT_EQ(f.view->welcome()->startupButton()->text(), QStringLiteral("Scan System"));
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    Fixture::settle();
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/"}));
    EXPECT_FALSE(f.view->showsWelcome());
    EXPECT_TRUE(f.find(QStringLiteral("choose folder"))->isVisible());
    EXPECT_TRUE(f.storage.boolean(StorageKeys::welcomed, false));
    ASSERT_EQ(f.scheduled.size(), 1u);
}

// A first start with a folder on the command line (or one opened with
// Varnel, or dropped) hands it over while the welcome panel shows. "Disks"
// later opened the welcome panel again; it is a start like any other, so
// the next start window lists the scans, that folder's among them.
TEST(StartView, aFolderHandedOverLeavesTheWelcomeSoTheNextWindowListsItsScan) {
    Fixture f(false, {folderScan("11111111-2222-3333-4444-555555555555", "Music")});
    ASSERT_TRUE(f.view->showsWelcome());
    ASSERT_TRUE(f.view->open("/media/usb/Music"));
    EXPECT_EQ(f.opened.back(), "/media/usb/Music");
    EXPECT_TRUE(f.storage.boolean(StorageKeys::welcomed, false));

    StartView again(*f.model, f.storage);
    again.show();
    Fixture::settle();
    EXPECT_FALSE(again.showsWelcome());
    EXPECT_NE(again.findChild<StyledButton*>(QStringLiteral("open folder /media/usb/Music")), nullptr);

    // A folder the model refuses is no start.
    Fixture fresh(false);
    EXPECT_FALSE(fresh.view->open("/media/usb/Gone"));
    EXPECT_FALSE(fresh.storage.boolean(StorageKeys::welcomed, false));
    EXPECT_TRUE(fresh.view->showsWelcome());
}

// "Scanned 58 seconds ago" stood still while the window was open; the
// folder rows' and the cards' times tick.
TEST(StartView, theTimesOfTheScansTick) {
    SavedScan music = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    const QDateTime scanned = QDateTime::currentDateTime().addSecs(-58);
    music.updated = scanned.toSecsSinceEpoch();
    Fixture f(true, {music});
    auto* caption = f.find<TimedText>(QStringLiteral("folder caption /media/usb/Music"));
    ASSERT_NE(caption, nullptr);
    QDateTime now = scanned.addSecs(58);
    caption->setClock([&] { return now; });
    EXPECT_TRUE(caption->text().endsWith(QStringLiteral("scanned 58 seconds ago"))) << caption->text().toStdString();
    EXPECT_GT(caption->pending(), 0);
    EXPECT_LE(caption->pending(), 1000);
    now = now.addSecs(2);
    caption->tick();
    EXPECT_TRUE(caption->text().endsWith(QStringLiteral("scanned 1 minute ago"))) << caption->text().toStdString();
}

// Every node of an interface below `root`, depth first.
void startViewNodes(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& into) {
    into.push_back(root);
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i)) startViewNodes(child, into);
    }
}

// As a screen reader meets the start window: a window (it read as a
// filler), the two sections' titles as headings, no nameless node of no
// role (the painted icons), and meters that show without offering to be
// set.
TEST(StartView, readsAsAWindowWithHeadingsAndNothingNamelessToAScreenReader) {
    Fixture f(true, {folderScan("11111111-2222-3333-4444-555555555555", "Music")});
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(f.view.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    std::vector<QAccessibleInterface*> nodes;
    startViewNodes(root, nodes);
    QStringList headings;
    int meters = 0;
    for (QAccessibleInterface* node : nodes) {
        EXPECT_NE(node->role(), QAccessible::NoRole)
            << "a node of no role: " << node->object()->metaObject()->className();
        if (node->role() == QAccessible::Heading) headings << node->text(QAccessible::Name);
        if (node->role() == QAccessible::ProgressBar) {
            ++meters;
            EXPECT_EQ(node->valueInterface(), nullptr) << "no Increase or Decrease on a meter";
            EXPECT_TRUE(node->text(QAccessible::Value).endsWith(QLatin1Char('%')));
        }
    }
    EXPECT_TRUE(headings.contains(QStringLiteral("Volumes"))) << headings.join(", ").toStdString();
    EXPECT_TRUE(headings.contains(QStringLiteral("Folders")));
    EXPECT_GE(meters, 1);
}

TEST(StartView, withoutAStartupVolumeTheWelcomeHasNoButtonAndReturnDoesNothing) {
    Fixture f(false, {}, false);
    ASSERT_TRUE(f.view->showsWelcome());
    EXPECT_EQ(f.view->welcome()->startupButton(), nullptr);
    bool yourComputer = false;
    for (KitText* text : f.view->findChildren<KitText*>()) {
        yourComputer = yourComputer || text->text().startsWith(QStringLiteral("Scan your computer and Varnel shows"));
    }
    EXPECT_TRUE(yourComputer);
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    Fixture::settle();
    EXPECT_TRUE(f.opened.empty());
    EXPECT_TRUE(f.view->showsWelcome());
    // "Show All Disks and Folders" leaves the panel for the list, nothing more.
    f.find<QAbstractButton>(QStringLiteral("welcome show all"))->click();
    Fixture::settle();
    EXPECT_FALSE(f.view->showsWelcome());
    EXPECT_TRUE(f.opened.empty());
    EXPECT_TRUE(f.scheduled.empty());
    EXPECT_NE(f.find(QStringLiteral("volumes and folders")), nullptr);
}

TEST(StartView, tabReachesEveryCardAndButton) {
    Fixture f(true, {folderScan("11111111-2222-3333-4444-555555555555", "Music"),
                     folderScan("21111111-2222-3333-4444-555555555555", "Films")});
    QApplication::processEvents();
    std::set<QWidget*> reached;
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.view.get(), Qt::Key_Tab);
        if (QWidget* focus = QApplication::focusWidget()) reached.insert(focus);
    }
    std::vector<QWidget*> controls;
    for (auto* button : f.view->findChildren<StyledButton*>()) controls.push_back(button);
    for (auto* more : f.view->findChildren<MoreButton*>()) controls.push_back(more);
    EXPECT_GE(controls.size(), 1u + 3u + 2u * 3u);  // choose; 2 volume cards; 2 folder rows
    for (QWidget* control : controls) {
        EXPECT_TRUE(reached.count(control)) << control->objectName().toStdString();
    }
    for (Card* card : f.view->findChildren<Card*>()) {
        bool inside = false;
        for (QWidget* focus : reached) inside = inside || card->isAncestorOf(focus);
        EXPECT_TRUE(inside) << card->accessibleName().toStdString();
    }
}

// Tabs until the keyboard is on the control named `name`; false when Tab
// never reaches it.
bool tabTo(StartView& view, const QString& name) {
    for (int step = 0; step < 60; ++step) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->objectName() == name) return true;
        QTest::keyClick(focus ? focus : &view, Qt::Key_Tab);
    }
    return false;
}

// A change of the volumes or of the saved scans fills the cards and rows in
// place: the same widgets show the new figures, the keyboard stays on the
// control that has it, a scan that comes gets a row in the list's order,
// and when the focused row goes the keyboard moves on to a control shown.
TEST(StartView, cardsAndRowsAreFilledInPlaceAndTheKeyboardStays) {
    const SavedScan music = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    const SavedScan films = folderScan("21111111-2222-3333-4444-555555555555", "Films");
    Fixture f(true, {music, films});
    if (QApplication::activeWindow() != f.view.get()) GTEST_SKIP() << "this platform makes no window active";
    ASSERT_TRUE(tabTo(*f.view, QStringLiteral("open folder /media/usb/Films")));
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const QPointer<QWidget> scan = f.find(QStringLiteral("scan /media/usb"));
    const QPointer<QWidget> musicOpen = f.find(QStringLiteral("open folder /media/usb/Music"));
    ASSERT_TRUE(scan && musicOpen);
    const QPointer<VolumeCardView> card = qobject_cast<VolumeCardView*>(scan->parentWidget());
    ASSERT_TRUE(card);

    // The stick nearly full: the card shows it.
    f.volumes.mounted[1].space->used = 950'000'000'000;
    f.model->refreshVolumes();
    Fixture::settle();
    EXPECT_TRUE(card && scan && musicOpen && focused) << "kept";
    EXPECT_EQ(QApplication::focusWidget(), focused.data());
    ASSERT_TRUE(card);
    const VolumeCard& stick = f.model->volumes()[1];
    const QString free = Formats::bytes(VolumeCardParts::freeBytes(stick));
    EXPECT_TRUE(test::shownTexts(*card).contains(Formats::bytes(stick.used) + QStringLiteral(" used")));
    EXPECT_TRUE(test::shownTexts(*card).contains(QStringLiteral("Low on space: ") + free + QStringLiteral(" free")));

    // A scan saved elsewhere comes: a row of its own, in the model's order.
    const SavedScan docs = folderScan("31111111-2222-3333-4444-555555555555", "Docs");
    f.store.record(docs);
    f.model->refresh();
    f.waitForHelper();
    EXPECT_TRUE(card && musicOpen && focused) << "kept";
    EXPECT_EQ(QApplication::focusWidget(), focused.data());
    ASSERT_EQ(f.model->folders().size(), 3u);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int top = -1;
            for (const SavedScan& saved : f.model->folders()) {
                const QWidget* open = f.find(QStringLiteral("open folder ") + Formats::display(saved.rootPath));
                if (!open || open->mapTo(f.view.get(), QPoint()).y() <= top) return false;
                top = open->mapTo(f.view.get(), QPoint()).y();
            }
            return true;
        }(),
        5000);

    // The focused row's scan removed elsewhere: the row goes, the keyboard stays in the window.
    f.store.remove(films);
    f.model->refresh();
    f.waitForHelper();
    EXPECT_FALSE(focused);
    EXPECT_EQ(f.find(QStringLiteral("open folder /media/usb/Films")), nullptr);
    EXPECT_TRUE(card && musicOpen) << "kept";
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->isVisible());
    EXPECT_TRUE(f.view->isAncestorOf(now)) << now->objectName().toStdString();
}

// A volume scanned elsewhere while the keyboard is on its Scan: the card
// shows Open and Rescan, the keyboard goes to Open, and Tab walks the card
// in the order it shows.
TEST(StartView, theKeyboardOnAButtonThatGoesMovesToTheCardsFirstButton) {
    Fixture f;
    if (QApplication::activeWindow() != f.view.get()) GTEST_SKIP() << "this platform makes no window active";
    ASSERT_TRUE(tabTo(*f.view, QStringLiteral("scan /media/usb")));
    SavedScan stick = folderScan("41111111-2222-3333-4444-555555555555", "");
    stick.rootPath = stick.displayPath = "/media/usb";
    f.store.record(stick);
    f.model->refresh();
    f.waitForHelper();
    ASSERT_TRUE(f.model->volumes()[1].saved);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("open /media/usb"));
    const QString forward[] = {QStringLiteral("rescan /media/usb")};
    for (const QString& name : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
    }
    const QString back[] = {QStringLiteral("open /media/usb"), QStringLiteral("more /media/usb")};
    for (const QString& name : back) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
    }
}

TEST(StartView, folderRowsFollowPresenceAndHowTheyWereScanned) {
    SavedScan plain = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    SavedScan administrator = folderScan("21111111-2222-3333-4444-555555555555", "Films");
    administrator.asAdministrator = true;
    SavedScan away = folderScan("31111111-2222-3333-4444-555555555555", "Old");
    away.volumeUUID = "GONE";
    away.rootPath = away.displayPath = "/media/gone/Old";
    Fixture f(true, {plain, administrator, away});
    // Present: Open, Rescan, the file manager; away: Open and Remove only.
    EXPECT_NE(f.find(QStringLiteral("rescan folder /media/usb/Music")), nullptr);
    EXPECT_EQ(f.find(QStringLiteral("rescan folder /media/gone/Old")), nullptr);
    EXPECT_NE(f.find(QStringLiteral("open folder /media/gone/Old")), nullptr);
    EXPECT_NE(f.action(QStringLiteral("remove folder /media/gone/Old")), nullptr);
    // The helper is not ready: no administrator item on any row.
    EXPECT_EQ(f.action(QStringLiteral("scan folder as administrator /media/usb/Music")), nullptr);
    EXPECT_TRUE(StartView::folderCaption(away, false).endsWith(QStringLiteral(" · not connected")));
    EXPECT_TRUE(StartView::folderCaption(administrator, true).startsWith(QStringLiteral("123 KB · scanned as administrator ")));

    // A scan made as administrator is rescanned as administrator.
    f.find<StyledButton>(QStringLiteral("rescan folder /media/usb/Films"))->click();
    f.find<StyledButton>(QStringLiteral("open folder /media/gone/Old"))->click();
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/media/usb/Films", "/media/gone/Old"}));
    EXPECT_EQ(f.scheduled.size(), 2u);
    EXPECT_EQ(f.requests.intents.front(), std::optional<ScanIntent>(ScanIntent::scanAsAdministrator("Films", 0)));
}

// The administrator items follow the helper's state and the one
// administrator scan of the application.
TEST(StartView, administratorItemsFollowTheHelperAndTheRunningScan) {
    SavedScan plain = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    Fixture f(true, {plain});
    const QString folderItem = QStringLiteral("scan folder as administrator /media/usb/Music");
    const QString cardItem = QStringLiteral("scan as administrator /media/usb");
    EXPECT_EQ(f.action(folderItem), nullptr);
    ASSERT_NE(f.action(cardItem), nullptr);
    EXPECT_FALSE(f.action(cardItem)->isEnabled());
    // Off, it says why, in its tool tip (shown) and status tip.
    EXPECT_EQ(f.action(cardItem)->toolTip(),
              QStringLiteral("Needs the privileged helper: set it up in Settings, under Privileged helper."));
    EXPECT_EQ(f.action(cardItem)->statusTip(), f.action(cardItem)->toolTip());
    auto* cardMenu = qobject_cast<QMenu*>(f.action(cardItem)->parent());
    ASSERT_TRUE(cardMenu);
    EXPECT_TRUE(cardMenu->toolTipsVisible());
    // And to assistive technology, as the item's description.
    QAccessibleInterface* item =
        QAccessible::queryAccessibleInterface(cardMenu)->child(int(cardMenu->actions().indexOf(f.action(cardItem))));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->object(), f.action(cardItem));
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Scan as Administrator…"));
    EXPECT_TRUE(item->state().disabled);
    EXPECT_EQ(item->text(QAccessible::Description), f.action(cardItem)->toolTip());

    f.units->ready = true;
    f.model->helper().refresh();
    f.waitForHelper();
    ASSERT_NE(f.action(folderItem), nullptr);
    EXPECT_TRUE(f.action(folderItem)->isEnabled());
    EXPECT_TRUE(f.action(cardItem)->isEnabled());
    EXPECT_EQ(f.action(cardItem)->text(), QStringLiteral("Scan as Administrator…"));
    EXPECT_TRUE(f.action(cardItem)->toolTip().isEmpty() || f.action(cardItem)->toolTip() == f.action(cardItem)->text());

    f.action(folderItem)->trigger();
    EXPECT_EQ(f.opened, std::vector<std::string>{"/media/usb/Music"});
    EXPECT_EQ(f.requests.intents.back(), std::optional<ScanIntent>(ScanIntent::scanAsAdministrator("Music", 0)));

    // Another window scans as administrator: shown, but not offered.
    f.model->setAdministratorScan(f.model->key("/media/usb/Films"));
    Fixture::settle();
    EXPECT_FALSE(f.action(folderItem)->isEnabled());
    EXPECT_FALSE(f.action(cardItem)->isEnabled());
    EXPECT_EQ(f.action(cardItem)->text(), QStringLiteral("Scanning as Administrator…"));
    EXPECT_EQ(f.action(cardItem)->toolTip(), QStringLiteral("A scan as administrator is running already."));
    EXPECT_EQ(f.action(folderItem)->toolTip(), QStringLiteral("A scan as administrator is running already."));
    auto* folderMenu = qobject_cast<QMenu*>(f.action(folderItem)->parent());
    ASSERT_TRUE(folderMenu);
    QAccessibleInterface* folderEntry =
        QAccessible::queryAccessibleInterface(folderMenu)->child(int(folderMenu->actions().indexOf(f.action(folderItem))));
    ASSERT_TRUE(folderEntry);
    EXPECT_EQ(folderEntry->text(QAccessible::Description),
              QStringLiteral("A scan as administrator is running already."));
}

TEST(VolumeCardParts, meters) {
    const auto& P = VolumeCardParts::volume;
    VolumeCard card;
    card.capacity = 10'000;
    card.used = 9'001;  // 9.99 % free: low, one danger part
    auto parts = P(card);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].color, &Palette::danger);
    EXPECT_DOUBLE_EQ(parts[0].fraction, 0.9001);
    EXPECT_TRUE(VolumeCardParts::isLow(card));
    card.used = 12'000;  // over capacity: nothing free, a part past the end
    EXPECT_EQ(VolumeCardParts::freeBytes(card), 0);
    EXPECT_GT(P(card)[0].fraction, 1);
    card.used = 9'000;  // exactly 10 % free: not low; never scanned: one muted part
    EXPECT_FALSE(VolumeCardParts::isLow(card));
    parts = P(card);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].color, &Palette::inkMuted);

    SavedScan saved;
    saved.summary.kindBytes = std::array<int64_t, 6>{100, 500, 0, 500, 21, 2000};  // other apps media docs dev system
    saved.summary.systemVolumeBytes = 15;
    saved.summary.otherVolumesBytes = 5;  // 0.002 exactly: dropped
    saved.summary.unaccountedBytes = 300;
    card.saved = saved;
    parts = P(card);
    std::vector<std::pair<const Palette::Color*, bool>> got;
    for (const MeterPart& part : parts) got.emplace_back(part.color, part.hatched);
    // Largest first, ties in kind order, media (0) and the 0.002 system part gone.
    const std::vector<std::pair<const Palette::Color*, bool>> expected = {
        {&Palette::kindSystem, false}, {&Palette::kindApps, false},  {&Palette::kindDocuments, false},
        {&Palette::kindOther, false},  {&Palette::kindDeveloper, false}, {&Palette::kindOther, true}};
    EXPECT_EQ(got, expected);
    EXPECT_DOUBLE_EQ(parts[4].fraction, 0.0021);
    card.capacity = 0;  // never low, divides by 1
    EXPECT_FALSE(VolumeCardParts::isLow(card));

    // Disconnected: kinds only, by the whole bytes; none without kind bytes.
    saved.summary.wholeBytes = 0;
    EXPECT_EQ(VolumeCardParts::disconnected(saved).size(), 5u);
    EXPECT_DOUBLE_EQ(VolumeCardParts::disconnected(saved)[0].fraction, 2000);
    saved.summary.kindBytes.reset();
    EXPECT_TRUE(VolumeCardParts::disconnected(saved).empty());
    card.capacity = 10'000;
    card.saved = saved;
    EXPECT_EQ(P(card).size(), 1u);
}

TEST(StartView, savedScanNamesAndTheStartupIntent) {
    SavedScan saved = folderScan("11111111-2222-3333-4444-555555555555", "Music");
    EXPECT_EQ(Formats::savedScanName(saved, "System"), QStringLiteral("Music"));
    saved.rootPath = saved.displayPath = "/";
    EXPECT_EQ(Formats::savedScanName(saved, "System"), QStringLiteral("System"));
    saved.rootPath = "/media/usb";
    saved.displayPath = "/media/usb";
    EXPECT_EQ(Formats::savedScanName(saved, "System"), QStringLiteral("usb"));

    VolumeCard card;
    card.name = "System";
    card.used = 42;
    EXPECT_EQ(WelcomeView::startupIntent(card), ScanIntent::scan("System", 42));
    card.saved = saved;
    EXPECT_EQ(WelcomeView::startupIntent(card), ScanIntent::open());
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace start_view_tests {

// What "Choose Folder…" gets back from Qt is text: a URL whose percent
// escapes keep every byte (the desktop's portal), or a file name whose bad
// bytes became U+FFFD (Qt's own dialog). Either way the folder's own bytes
// are what the scan gets; a repaired name that two entries read as is said,
// never guessed.
TEST(FolderDialog, theChoiceKeepsTheFoldersBytes) {
    test::TempFolder tree;
    const std::string unique = tree / "one", twins = tree / "two";
    for (const std::string& folder : {unique, twins}) test::makeFolder(folder);
    const std::string invalid = unique + "/caf\xFF";
    const std::string feed = unique + "/new\nline", override = unique + "/rtl\u202Etxt.exe";
    const std::string percent = unique + "/100% done", longName = unique + "/" + std::string(255, 'l');
    const std::string replacedOnDisk = unique + "/caf\xEF\xBF\xBD x";
    for (const std::string& folder : {invalid, feed, override, percent, longName, replacedOnDisk, invalid + "/in\xFE"}) {
        test::makeFolder(folder);
    }
    test::makeFolder(twins + "/a\xFF");
    test::makeFolder(twins + "/a\xFE");
    // As Qt's own dialog hands a name over: its bytes read as text.
    const auto asText = [](const std::string& path) { return QUrl::fromLocalFile(QString::fromUtf8(path.c_str())); };
    // As the portal hands it over: every byte percent-escaped.
    const auto asEscaped = [](const std::string& path) {
        return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
    };
    struct Case {
        const char* what;
        QUrl url;
        std::string path;  // empty: cannot be told
    };
    const std::vector<Case> cases{
        {"escaped bytes that are no text", asEscaped(invalid), invalid},
        {"escaped, a line feed", asEscaped(feed), feed},
        {"a line feed as text", asText(feed), feed},
        {"an override as text", asText(override), override},
        {"a percent sign as text", asText(percent), percent},
        {"a long name as text", asText(longName), longName},
        {"repaired names found again, one per level", asText(invalid + "/in\xFE"), invalid + "/in\xFE"},
        {"a name that truly holds U+FFFD", asText(replacedOnDisk), replacedOnDisk},
        {"two entries read the same", asText(twins + "/a\xFF"), ""},
        {"a repaired name that is gone", asText(unique + "/gone\xFF"), ""},
        {"another scheme", QUrl(QStringLiteral("sftp://host/srv")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FolderDialog::Choice choice = FolderDialog::chosen(c.url);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.problem.isEmpty(), !c.path.empty()) << choice.problem.toStdString();
    }
}

// The real dialog from the start window: a folder whose name is no text is
// scanned by its bytes, and the window closes; a cancel, or a choice that
// cannot be told apart (said in a message), leaves it open.
TEST(FolderDialog, theStartWindowClosesOnlyWhenAScanWasAskedFor) {
    test::TempFolder tree;
    const std::string invalid = tree / "caf\xFF", twin = tree / "twin\xFF";
    for (const std::string& folder : {invalid, twin, tree / "twin\xFE"}) test::makeFolder(folder);
    struct Case {
        const char* what;
        std::optional<std::string> choose;  // nothing: cancel
        std::vector<std::string> opened;
        bool message;
    };
    const std::vector<Case> cases{
        {"a folder whose name is no text", invalid, {invalid}, false},
        {"cancelled", std::nullopt, {}, false},
        {"two folders that read alike", twin, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.volumes.folders.insert(invalid);
        f.opened.clear();
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath()) << "the dialog opens at home";
            if (!c.choose) return dialog->reject();
            // What Qt's dialog shows of the name, and hands over.
            dialog->selectFile(QString::fromUtf8(c.choose->c_str()));
            static_cast<QDialog*>(dialog)->accept();  // as its Scan button does
        });
        f.find<StyledButton>(QStringLiteral("choose folder"))->click();
        Fixture::settle();
        EXPECT_EQ(f.opened, c.opened);
        EXPECT_EQ(f.scheduled.size(), c.opened.size());
        auto* message = f.view->findChild<QMessageBox*>(QStringLiteral("folder not scanned"));
        EXPECT_EQ(message != nullptr, c.message);
        if (message) {
            EXPECT_TRUE(message->informativeText().contains(QStringLiteral("cannot tell which one")));
            message->close();
        }
    }
}

// The names a file dialog's list shows of the folder it is in.
QStringList listed(QFileDialog& dialog) {
    QStringList names;
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->model()) return names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
    return names;
}

// In a dark session Qt's own dialogs stayed light: the folder chooser white,
// message boxes light grey, over a dark window. They draw as the window
// does, light or dark. And Ctrl+H shows the hidden folders in the chooser,
// as file managers do, so that ~/.cache can be chosen without typing.
TEST(FolderDialog, qtsDialogsFollowTheAppearanceAndCtrlHShowsHiddenFolders) {
    test::TempFolder tree;
    for (const char* name : {"visible", ".cache"}) test::makeFolder(tree / name);
    const Appearance before = currentAppearance();
    struct Restore {
        Appearance appearance;
        ~Restore() { setCurrentAppearance(appearance); }
    } restore{before};
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setCurrentAppearance({dark, false});
        const auto follows = [dark](const QWidget& widget, QPalette::ColorRole role) {
            const int lightness = widget.palette().color(role).lightness();
            return dark ? lightness < 80 : lightness > 200;
        };
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Varnel"), QStringLiteral("Stop scanning?"));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_TRUE(follows(box, QPalette::Window)) << box.palette().color(QPalette::Window).name().toStdString();
        EXPECT_TRUE(follows(box, QPalette::Button) && !follows(box, QPalette::ButtonText));
        box.close();

        Fixture f;
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            // Closed however the checks end, so that a failing one never
            // leaves the test waiting in the dialog.
            struct Closing {
                QFileDialog* dialog;
                ~Closing() { dialog->reject(); }
            } closing{dialog};
            EXPECT_TRUE(follows(*dialog, QPalette::Window))
                << dialog->palette().color(QPalette::Window).name().toStdString();
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            ASSERT_TRUE(list);
            EXPECT_TRUE(follows(*list, QPalette::Base)) << list->palette().color(QPalette::Base).name().toStdString();
            EXPECT_FALSE(follows(*list, QPalette::Text));
            dialog->setDirectory(QString::fromStdString(tree.path()));
            QTRY_VERIFY_WITH_TIMEOUT(listed(*dialog).contains("visible"), 10'000);
            EXPECT_FALSE(listed(*dialog).contains(".cache")) << "hidden until asked for";
            // Pressed where the keyboard is as the dialog opens.
            QWidget* keys = QApplication::focusWidget();
            ASSERT_TRUE(keys && dialog->isAncestorOf(keys));
            QTest::keyClick(keys, Qt::Key_H, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(listed(*dialog).contains(".cache"), 10'000);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!listed(*dialog).contains(".cache"), 10'000);
            checked = true;
        });
        f.find<StyledButton>(QStringLiteral("choose folder"))->click();
        EXPECT_TRUE(checked);
    }
}

}  // namespace start_view_tests
}  // namespace varnel
