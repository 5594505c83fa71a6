// Window routing: requests before the window layer follows the model,
// intents handed to the windows made for them, registered models, the
// administrator slot, broadcasts, and the same through real scenes and
// windows.

#include <gtest/gtest.h>

#include <QApplication>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Windows/SceneStorage.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Windows/FocusedValues.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/StartView.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Model/SettledAppModel.h"
#include "tests/Varnel/Model/WindowRequests.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"

namespace varnel {
namespace routing_tests {

struct Fixture {
    test::TempFolder folder;
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    test::FakeVolumes volumes;
    test::SettledAppModel model;
    test::WindowRequests requests;
    std::vector<std::string>& opened = requests.opened;  // what the window layer was asked, in order
    std::shared_ptr<test::GatedStore> gated = std::make_shared<test::GatedStore>(SavedScanStore(folder.path()));

    Fixture() {
        volumes.add("/", "ROOT", 5000, "System");
        volumes.add("/media/usb", "USB", 700, "Stick");
        volumes.folders.insert("/media/usb/Music");
        volumes.existing.insert("/media/usb/Music");
        volumes.existing.insert("/media/usb/song.mp3");
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] { return std::optional<SavedScanStore>(SavedScanStore(folder.path())); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.windowShown = &Scenes::anyShown;
        services.observe = false;
        model = test::makeSettledAppModel(std::move(services));
    }
    // Models whose store calls wait at gates.
    ScanModel::Services gatedServices() { return {gated, nullptr, folder.path(), {}}; }
    void follow() { requests.follow(*model); }
};

ScanWindowKey folderKey(const std::string& path) { return {path, std::nullopt, path}; }

TEST(Routing, earlyRequestsWaitAndAreShownOnceInOrder) {
    Fixture f;
    f.model->show(folderKey("/a"), ScanIntent::scan("a", 0));
    f.model->show(folderKey("/b"), ScanIntent::open());
    f.model->show(folderKey("/c"), ScanIntent::scan("c", 0));
    EXPECT_TRUE(f.opened.empty());
    f.follow();
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/a", "/b", "/c"}));
    // Each intent goes to the window made for its key.
    EXPECT_EQ(f.requests.intents, (std::vector<std::optional<ScanIntent>>{
                                      ScanIntent::scan("a", 0), ScanIntent::open(), ScanIntent::scan("c", 0)}));
    f.model->windowsReady();
    EXPECT_EQ(f.opened.size(), 3u);
}

TEST(Routing, aRequestForAKeyWithoutAWindowAsksForOneWithItsIntent) {
    Fixture f;
    f.follow();
    f.model->show(folderKey("/a"), ScanIntent::scan("first", 0));
    f.model->show(folderKey("/a"), ScanIntent::scan("second", 0));
    // No window was made for the first: the second asks again.
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/a", "/a"}));
    EXPECT_EQ(f.requests.intents, (std::vector<std::optional<ScanIntent>>{ScanIntent::scan("first", 0),
                                                                           ScanIntent::scan("second", 0)}));
}

TEST(Routing, aScanningWindowIgnoresTheRequestButComesForward) {
    Fixture f;
    f.follow();
    ScanModel a(*f.model, folderKey("/a"), f.gatedServices());
    f.model->attach(&a);
    a.perform(ScanIntent::scan("first", 0));
    ASSERT_TRUE(a.running());
    f.model->show(folderKey("/a"), ScanIntent::scan("again", 0));
    EXPECT_EQ(f.gated->calls(test::GatedStore::prepareCall), 1u);
    EXPECT_EQ(a.running()->title, "first");
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/a"}));
    EXPECT_EQ(f.requests.intents, std::vector<std::optional<ScanIntent>>{std::nullopt});  // only forward
    f.gated->gate(test::GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !a.running(); }));
    f.model->show(folderKey("/a"), ScanIntent::scan("third", 0));
    EXPECT_EQ(f.gated->calls(test::GatedStore::prepareCall), 2u);
    ASSERT_TRUE(a.running());
    EXPECT_EQ(a.running()->title, "third");
    f.gated->gate(test::GatedStore::runCall, 1)->open();
    ASSERT_TRUE(test::settle([&] { return !a.running(); }));
}

TEST(Routing, detachLeavesAReplacementButAlwaysFreesTheAdministratorSlot) {
    Fixture f;
    ScanModel first(*f.model, folderKey("/a")), second(*f.model, folderKey("/a"));
    f.model->attach(&first);
    f.model->attach(&second);
    f.model->setAdministratorScan(folderKey("/a"));
    f.model->detach(&first);
    EXPECT_EQ(f.model->window(folderKey("/a")), &second);
    EXPECT_FALSE(f.model->administratorScan());
    f.model->detach(&second);
    EXPECT_EQ(f.model->window(folderKey("/a")), nullptr);
}

// Each other window gets the changes its scan can hold a path of: both
// ends of a move, a removal inside it.
TEST(Routing, broadcastReachesEveryOtherWindowThatHoldsAPath) {
    Fixture f;
    ScanModel a(*f.model, folderKey("/a"), f.gatedServices()), b(*f.model, folderKey("/b"), f.gatedServices()),
        c(*f.model, folderKey("/c"), f.gatedServices());
    // Opening (held), so each keeps what reaches it for the open scan.
    SavedScan saved;
    saved.id = "00000000-0000-0000-0000-000000000009";
    for (ScanModel* m : {&a, &b, &c}) {
        f.model->attach(m);
        m->open(saved, false);
    }
    const PathChange intoC{PathChange::Moved{"/a/x", "/c/Trash", "x"}}, inA{PathChange::Removed{"/a/y"}},
        inB{PathChange::Removed{"/b/z"}}, elsewhere{PathChange::Removed{"/ab/w"}};
    f.model->broadcast({intoC, inA, inB, elsewhere}, &b);
    EXPECT_EQ(a.changesWhileOpening(), (std::vector<PathChange>{intoC, inA}));
    EXPECT_TRUE(b.changesWhileOpening().empty());
    EXPECT_EQ(c.changesWhileOpening(), std::vector<PathChange>{intoC});
    for (size_t open = 0; open < 3; ++open)
        f.gated->gate(test::GatedStore::openCall, open, saved.id)->open(std::make_exception_ptr(IndexError::open("/x", ENOENT)));
    ASSERT_TRUE(test::settle([&] { return !a.opening() && !b.opening() && !c.opening(); }));
}

TEST(Routing, scanFolderTakesACardsTitleOnlyForItsVolume) {
    Fixture f;
    f.follow();
    EXPECT_FALSE(f.model->scanFolder("/media/usb/song.mp3"));
    EXPECT_FALSE(f.model->scanFolder("/media/usb/gone"));
    EXPECT_TRUE(f.opened.empty());

    EXPECT_TRUE(f.model->scanFolder("/media/usb"));
    EXPECT_TRUE(f.model->scanFolder("/media/usb/Music"));
    EXPECT_EQ(f.requests.intents, (std::vector<std::optional<ScanIntent>>{ScanIntent::scan("Stick", 700),
                                                                           ScanIntent::scan("Music", 0)}));
}

// A folder named through a link, or with "." and "//", keys the window of
// the folder itself, under the folder's own name: one folder, one window.
TEST(Routing, scanFolderKeysTheResolvedFolder) {
    Fixture f;
    f.follow();
    f.volumes.links["/home/ann/Tunes"] = "/media/usb/Music";
    f.volumes.links["/media/usb//Music/."] = "/media/usb/Music";
    f.volumes.links["/home/ann/broken"] = "/media/usb/gone";
    EXPECT_TRUE(f.model->scanFolder("/home/ann/Tunes"));
    EXPECT_TRUE(f.model->scanFolder("/media/usb//Music/."));
    EXPECT_FALSE(f.model->scanFolder("/home/ann/broken"));
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/media/usb/Music", "/media/usb/Music"}));
    EXPECT_EQ(f.requests.intents, (std::vector<std::optional<ScanIntent>>{ScanIntent::scan("Music", 0),
                                                                           ScanIntent::scan("Music", 0)}));
}

TEST(Routing, aSavedScanOfAVolumeAwayKeepsItsKeyAfterReconnecting) {
    Fixture f;
    f.follow();
    SavedScan away;
    away.id = "00000000-0000-0000-0000-000000000001";
    away.rootPath = "/media/backup";
    away.volumeUUID = "BACKUP";
    SavedScanStore(f.folder.path()).record(away);
    f.model->refresh();
    f.model->show(away, ScanIntent::open());
    EXPECT_EQ(f.requests.intents, std::vector<std::optional<ScanIntent>>{ScanIntent::open()});
    ScanModel window(*f.model, {"/media/backup", "BACKUP", ""}, f.gatedServices());
    f.model->attach(&window);
    // Reconnected: the key identified afresh finds the same window.
    f.volumes.add("/media/backup", "BACKUP");
    f.model->refresh();
    f.model->show(away, ScanIntent::open());
    EXPECT_EQ(f.model->window(f.model->key("/media/backup")), &window);
    ASSERT_TRUE(window.opening());
    EXPECT_TRUE(test::settle([&] { return f.gated->calls(test::GatedStore::openCall) == 1; }));
    EXPECT_EQ(window.opening()->id, away.id);
    f.gated->gate(test::GatedStore::openCall, 0, away.id)->open(std::make_exception_ptr(IndexError::open("/x", ENOENT)));
    ASSERT_TRUE(test::settle([&] { return !window.opening(); }));
}

TEST(Routing, showVolumeFallsBackToTheStartWindow) {
    Fixture f;
    f.follow();
    f.model->showVolume(std::string("/media/usb"));  // no saved scan
    f.model->showVolume(std::nullopt);
    EXPECT_EQ(f.opened, (std::vector<std::string>{"start", "start"}));
}

// The whole road through real scenes and windows: a request made before the
// window layer follows the model opens its scan window once it does.
TEST(Routing, throughScenesAndWindows) {
    Fixture f;
    std::unique_ptr<Scenes> scenes;
    Scenes::Factories factories;
    factories.start = [&]() -> QWidget* { return new StartView(*f.model, f.storage); };
    factories.scan = [&](const ScanWindowKey& key, const std::optional<ScanIntent>& intent) -> QWidget* {
        return ScanWindow::make(*f.model, f.storage, key, intent);
    };
    factories.settings = [] { return new QWidget; };
    scenes = std::make_unique<Scenes>(std::move(factories));

    EXPECT_TRUE(f.model->scanFolder("/media/usb/Music"));
    EXPECT_EQ(scenes->scanWindowCount(), 0u);
    scenes->follow(*f.model);  // the request is routed
    scenes->openStart();
    EXPECT_EQ(scenes->startWindow()->size(), QSize(Scenes::startWidth, Scenes::startHeight));
    EXPECT_EQ(scenes->startWindow()->minimumSize(), QSize(720, 520));
    const ScanWindowKey music = f.model->key("/media/usb/Music");
    auto* window = qobject_cast<ScanWindow*>(scenes->scanWindow(music));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->model(), nullptr);
    ScanModel* scanning = window->model();
    ASSERT_TRUE(scanning->running());
    EXPECT_EQ(scanning->running()->title, "Music");
    EXPECT_EQ(f.model->window(music), scanning);
    // The folder is not there: the scan fails, and says so.
    ASSERT_TRUE(test::settle([&] { return !scanning->running(); }));
    ASSERT_TRUE(scanning->message());
    EXPECT_TRUE(scanning->message()->startsWith("The scan failed: ")) << scanning->message()->toStdString();

    // Asked again: the same window, its model performs the new request.
    EXPECT_TRUE(f.model->scanFolder("/media/usb/Music"));
    EXPECT_EQ(scenes->scanWindowCount(), 1u);
    EXPECT_EQ(window->model(), scanning);
    EXPECT_TRUE(scanning->running());
    ASSERT_TRUE(test::settle([&] { return !scanning->running(); }));

    // The key window's model is the focused value.
    QApplication::setActiveWindow(window);
    EXPECT_EQ(FocusedValues::scanModel(), window->model());
    QApplication::setActiveWindow(scenes->startWindow());
    EXPECT_EQ(FocusedValues::scanModel(), nullptr);

    // A window opened without an intent (restored) opens its saved scan and
    // reopens the folders its scene storage kept.
    const ScanWindowKey usb = f.model->key("/media/usb");
    SceneStorage(f.storage, usb.encoded()).setString(QLatin1String(ScanWindow::folderKey), QStringLiteral("Music\n\nJazz\n"));
    scenes->openScan(usb);
    auto* usbWindow = qobject_cast<ScanWindow*>(scenes->scanWindow(usb));
    ASSERT_TRUE(usbWindow && usbWindow->model());
    // No saved scan to open: the folders wait for the first one that opens.
    EXPECT_FALSE(usbWindow->model()->opening());
    EXPECT_FALSE(usbWindow->model()->running());
    EXPECT_EQ(usbWindow->model()->folderToReopen(), (std::vector<std::string>{"Music", "Jazz"}));

    // Closing a window unregisters its model.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.model->window(music), nullptr);
    scenes.reset();
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace routing_tests {

TEST(Routing, theStartWindowCheckAfterLaunch) {
    Fixture f;
    int commands = 0;
    {
        // Without a window layer: the menu command.
        AppModel::Services services;
        services.storage = &f.storage;
        services.volumes = &f.volumes;
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.startWindowCommand = [&] { ++commands; };
        services.observe = false;
        AppModel model(std::move(services));
        model.showStartWindowIfNoneOpen();
        EXPECT_EQ(commands, 1);
    }
    f.follow();
    QWidget hidden;
    hidden.setObjectName(QStringLiteral("scan-1"));
    f.model->showStartWindowIfNoneOpen();  // only hidden windows: opens
    EXPECT_EQ(f.opened, (std::vector<std::string>{"start"}));
    QWidget restored;
    restored.setObjectName(QStringLiteral("scan-2"));
    restored.show();
    f.model->showStartWindowIfNoneOpen();  // a scan window is visible: nothing
    EXPECT_EQ(f.opened.size(), 1u);
}

}  // namespace
}  // namespace varnel
