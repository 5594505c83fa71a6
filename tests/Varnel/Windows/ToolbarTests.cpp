// The scan window's words as tables (title, subtitle, the running scan's
// share, the administrator-rescan buttons, the stored folder forms), and
// the toolbar's status item and help texts as the model moves.

#include <gtest/gtest.h>

#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Windows/Navigation.h"
#include "Varnel/Windows/ScanTitles.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/WindowParts.h"
#include "WindowFixture.h"

namespace varnel::toolbartests {

using test::GatedStore;
using test::WindowFixture;
using namespace ScanTitles;

SavedScan savedScan(ScanSummary::Target target, bool asAdministrator, const QDateTime& updated) {
    SavedScan saved;
    saved.id = "id";
    saved.rootPath = saved.displayPath = target == ScanSummary::Target::folder ? "/home/ann/Photos" : "/media/usb";
    saved.asAdministrator = asAdministrator;
    saved.scanned = saved.updated = updated.toSecsSinceEpoch();
    saved.summary.target = target;
    saved.summary.scannedBytes = 1'200'000'000;
    saved.summary.wholeBytes = 250'000'000'000;
    return saved;
}

TEST(ScanTitles, TitlesAndSubtitlesByState) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000);
    const QDateTime yesterday = now.addDays(-1);
    VolumeSpace space;
    space.capacity = 500'000'000'000;
    const auto volume = savedScan(ScanSummary::Target::volume, false, yesterday);
    const auto folder = savedScan(ScanSummary::Target::folder, false, yesterday);
    const auto asRoot = savedScan(ScanSummary::Target::startupDisk, true, now.addSecs(-3 * 3600));
    SavedScan system = asRoot;
    system.rootPath = system.displayPath = "/";

    struct Case {
        State state;
        QDateTime clock;  // the window's clock; the later of it and now counts
        QString title, subtitle;
    };
    const std::vector<Case> cases{
        {{Running{"Backup", 0, false}, std::nullopt, std::nullopt}, now, "Backup", "Scanning · 0 bytes found"},
        {{Running{"Backup", 0, false}, 4'500'000, std::nullopt}, now, "Backup", "Scanning · 4.5 MB found"},
        {{Running{"Disk", 250'000'000'000, false}, std::nullopt, std::nullopt}, now, "Disk",
         "Scanning · 0 bytes found of 250 GB used"},
        {{Running{"Disk", 250'000'000'000, true}, 1'250'000'000, Open{volume, space, false}}, now, "Disk",
         "Scanning · 1.25 GB found of 250 GB used"},
        {{}, now, "Varnel", ""},
        {{std::nullopt, std::nullopt, Open{volume, space, false}}, now, "usb",
         "250 GB used of 500 GB · scanned yesterday"},
        // The volume's space unknown: its scanned bytes.
        {{std::nullopt, std::nullopt, Open{volume, std::nullopt, false}}, now, "usb", "1.2 GB · scanned yesterday"},
        // A folder always shows its scanned bytes.
        {{std::nullopt, std::nullopt, Open{folder, space, false}}, now, "Photos", "1.2 GB · scanned yesterday"},
        {{std::nullopt, std::nullopt, Open{folder, space, true}}, now, "Photos",
         "1.2 GB · scanned yesterday · not connected, read-only"},
        {{std::nullopt, std::nullopt, Open{system, space, false}}, now, "System",
         "250 GB used of 500 GB · scanned as administrator 3 hours ago"},
        // The clock moved on a day: the date reads against the later moment.
        {{std::nullopt, std::nullopt, Open{asRoot, space, false}}, now.addDays(1), "usb",
         "250 GB used of 500 GB · scanned as administrator yesterday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtitle.toStdString());
        EXPECT_EQ(title(c.state, "System"), c.title);
        EXPECT_EQ(subtitle(c.state, now, c.clock, english), c.subtitle);
    }
}

TEST(ScanTitles, ShareOfTheUsedSize) {
    struct Case {
        std::optional<int64_t> bytes;
        int64_t used;
        double fraction;
    };
    for (const Case& c : {Case{std::nullopt, 1000, 0}, Case{420, 1000, 0.42}, Case{5000, 1000, 1}, Case{500, 0, 0},
                          Case{500, -3, 0}, Case{1000, 1000, 1}}) {
        EXPECT_DOUBLE_EQ(fraction(c.bytes, c.used), c.fraction);
    }
    EXPECT_EQ(Formats::percent(0.42, QLocale(QLocale::English)), "42%");
}

TEST(ScanTitles, AdministratorRescanButtonsByHelperState) {
    using Action = AlertButton::Action;
    const AlertButton without{"Rescan Without Administrator", "rescan without administrator",
                              Action::rescanWithoutAdministrator};
    const AlertButton cancel{"Cancel", "", Action::cancel};
    const QString fix = "fix helper for rescan";
    struct Case {
        HelperState::Case helper;
        std::vector<AlertButton> buttons;
    };
    const std::vector<Case> cases{
        {HelperState::Case::notRegistered, {{"Set Up Helper…", fix, Action::fixHelper}, without, cancel}},
        {HelperState::Case::needsApproval, {{"Turn On Helper", fix, Action::fixHelper}, without, cancel}},
        {HelperState::Case::ready, {{"Set Up Again", fix, Action::fixHelper}, without, cancel}},
        {HelperState::Case::notInstalledSystemWide, {without, cancel}},
        {HelperState::Case::unavailable, {without, cancel}},
    };
    for (const Case& c : cases) EXPECT_EQ(alertButtons(c.helper), c.buttons) << int(c.helper);
    EXPECT_EQ(alertMessage("Because."), "Because. Without it, Varnel rescans only what your account can open.");
}

TEST(ScanTitles, StoredFolderForms) {
    const std::string notUtf8 = std::string("caf") + char(0xE9);
    struct Case {
        QVariant stored;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {QVariant(), {}},
        {QString(), {}},
        // The older form: names joined by line feeds.
        {QStringLiteral("Library\n\nCaches\n"), {"Library", "Caches"}},
        {folderValue({"Line\nFeed", "Inner"}), {"Line\nFeed", "Inner"}},
        {folderValue({notUtf8}), {notUtf8}},
        {folderValue({}), {}},
        // What the settings file gives back for a list of one.
        {QByteArray("Line\nFeed"), {"Line\nFeed"}},
        {QVariantList{QByteArray("a"), 7}, {}},
        {42, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(storedFolders(c.stored), c.names);
}

TEST(ScanToolbar, StatusItemAndHelpTextsFollowTheModel) {
    WindowFixture f;
    const std::string root = f.tree("Volume");
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    ScanToolbar* bar = window->toolbar();
    ScanModel& model = *window->model();
    EXPECT_FALSE(bar->isFull()) << "not scanned: Disks and the titles only";
    EXPECT_FALSE(bar->sidebarButton()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->backButton()->isVisibleTo(window.get()));

    // A scan with a used size: share, meter, folder and Stop.
    model.perform(ScanIntent::scan("Volume", 14000));
    ASSERT_TRUE(model.running());
    EXPECT_TRUE(bar->isFull());
    EXPECT_EQ(bar->status(), ScanToolbar::Status::progress);
    ASSERT_TRUE(test::settle([&] { return model.progress().has_value(); }));
    EXPECT_EQ(bar->title(), "Volume");
    EXPECT_EQ(bar->subtitle(), "Scanning · " + Formats::bytes(7000) + " found of " + Formats::bytes(14000) + " used");
    auto* percent = bar->findChild<KitText*>("scan percent");
    ASSERT_NE(percent, nullptr);
    EXPECT_TRUE(percent->isVisibleTo(window.get()));
    EXPECT_EQ(percent->text(), Formats::percent(0.5));
    auto* meter = bar->findChild<Meter*>("scan progress");
    ASSERT_NE(meter, nullptr);
    EXPECT_DOUBLE_EQ(meter->value(), 0.5);
    EXPECT_EQ(meter->accessibleName(), "Scan progress");
    EXPECT_EQ(bar->findChild<QWidget*>("scan folder")->accessibleName(), "/somewhere");
    // The search field takes input while a scan runs too (the find pane
    // then says searching works once the scan ends).
    EXPECT_TRUE(bar->searchField()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->searchField()->isEnabled());
    EXPECT_EQ(bar->searchField()->placeholderText(), "Search names, extensions");

    // Stop stops, and nothing else: the window stays.
    auto* stop = bar->findChild<QAbstractButton*>("stop");
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_TRUE(window->isVisible());
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model.running(); }));
    EXPECT_EQ(bar->status(), ScanToolbar::Status::none) << "stopped before anything was saved";

    // A finished scan: Rescan.
    model.perform(ScanIntent::scan("Volume", 0));
    ASSERT_TRUE(test::settle([&] { return model.progress().has_value(); }));
    EXPECT_FALSE(bar->findChild<KitText*>("scan percent")->isVisibleTo(window.get())) << "no used size, no share";
    EXPECT_EQ(bar->subtitle(), "Scanning · " + Formats::bytes(7000) + " found");
    f.store->gate(GatedStore::runCall, 1)->open();
    ASSERT_TRUE(test::settle([&] { return !model.running() && model.open(); }));
    EXPECT_EQ(bar->status(), ScanToolbar::Status::rescan);
    EXPECT_TRUE(bar->findChild<QWidget*>("rescan")->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->subtitle().contains(" · scanned ")) << bar->subtitle().toStdString();

    // Help texts follow the flags they flip.
    EXPECT_EQ(bar->sidebarButton()->toolTip(), "Hide the sidebar");
    bar->sidebarButton()->click();
    EXPECT_FALSE(model.showSidebar());
    EXPECT_EQ(bar->sidebarButton()->toolTip(), "Show the sidebar");
    EXPECT_EQ(bar->inspectorButton()->toolTip(), "Hide the inspector");
    bar->inspectorButton()->click();
    EXPECT_FALSE(model.showInspector());
    EXPECT_EQ(bar->inspectorButton()->toolTip(), "Show the inspector");

    // The drive goes away: read-only, and no Rescan.
    const SavedScan saved = model.open()->saved;
    const auto index = model.open()->index;
    f.volumes.existing.erase(root);
    model.show(saved, index, false);
    ASSERT_TRUE(model.isReadOnly());
    EXPECT_EQ(bar->status(), ScanToolbar::Status::none);
    EXPECT_FALSE(bar->findChild<QWidget*>("rescan")->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->subtitle().endsWith(" · not connected, read-only")) << bar->subtitle().toStdString();
    window.reset();
}

// While a scan runs, every part of the toolbar has its own room at the
// window's first size: the current folder ran under Stop.
TEST(ScanToolbar, TheRunningScansPartsDoNotOverlap) {
    WindowFixture f;
    const std::string root = f.tree("Debian GNU-Linux 12 (bookworm)");
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    ScanToolbar* bar = window->toolbar();
    ScanModel& model = *window->model();
    model.perform(ScanIntent::scan("Debian GNU/Linux 12 (bookworm)", 44'890'000'000));
    ASSERT_TRUE(test::settle([&] { return model.progress().has_value(); }));
    QApplication::processEvents();
    std::vector<QWidget*> parts;
    for (QWidget* part : bar->findChildren<QWidget*>()) {
        if (part->isVisibleTo(bar) && part->parentWidget() && part->parentWidget()->layout() &&
            part->parentWidget()->layout()->indexOf(part) >= 0 && part->findChildren<QWidget*>().isEmpty())
            parts.push_back(part);
    }
    ASSERT_GE(parts.size(), 8u) << "Disks, Sidebar, the titles, search, share, meter, folder, Stop and Inspector";
    for (QWidget* a : parts) {
        const QRect ra(a->mapTo(bar, QPoint(0, 0)), a->size());
        EXPECT_TRUE(bar->rect().contains(ra)) << a->objectName().toStdString();
        for (QWidget* b : parts) {
            if (a == b) continue;
            const QRect rb(b->mapTo(bar, QPoint(0, 0)), b->size());
            EXPECT_FALSE(ra.intersects(rb)) << a->objectName().toStdString() << " " << b->objectName().toStdString()
                                            << " in a window " << window->width() << " wide";
        }
    }
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model.running(); }));
    window.reset();
}

// While a delete works, the toolbar's Rescan and File > Rescan are off and
// say why; a click on the toolbar's starts nothing. They come back when the
// delete has ended.
TEST(ScanToolbar, RescanWaitsForADeleteAndSaysWhy) {
    WindowFixture f;
    const std::string root = f.tree("Volume");
    auto window = f.window(WindowFixture::keyOf(root));
    window->show();
    ScanModel& model = *window->model();
    model.perform(ScanIntent::scan("Volume", 0));
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return !model.running() && model.open(); }));
    const std::string id = model.open()->saved.id;
    model.deletes().ask(DeleteAction::deleteImmediately, {*model.open()->index->nodeAtPath(root + "/b.jpg")});
    ASSERT_TRUE(test::settle([&] { return model.deletes().plan().has_value(); }));
    model.deletes().confirm();
    ASSERT_TRUE(test::settle([&] { return f.store->calls(GatedStore::recordCall) == 1; }));
    ASSERT_TRUE(model.deletes().working());

    auto* rescan = window->toolbar()->findChild<QAbstractButton*>("rescan");
    ASSERT_NE(rescan, nullptr);
    ASSERT_TRUE(rescan->isVisible());
    EXPECT_FALSE(rescan->isEnabled());
    EXPECT_EQ(rescan->toolTip(), ScanModel::deleteAtWorkMessage);
    QTest::mouseClick(rescan, Qt::LeftButton, {}, rescan->rect().center());
    EXPECT_FALSE(model.running());
    QAction* fileRescan = nullptr;
    // The File menu, as its window's menu bar shows it.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || menu->objectName() != "file") continue;
        for (QAction* action : menu->actions()) {
            if (action->text() == "Rescan") fileRescan = action;
        }
    }
    ASSERT_NE(fileRescan, nullptr);
    EXPECT_FALSE(fileRescan->isEnabled());
    EXPECT_EQ(fileRescan->toolTip(), ScanModel::deleteAtWorkMessage);

    f.store->holding = false;
    f.store->gate(GatedStore::recordCall, 0, id)->open();
    for (size_t open = 0; open < 4; ++open) f.store->gate(GatedStore::openCall, open, id)->open();
    ASSERT_TRUE(test::settle([&] { return !model.deletes().working(); }));
    EXPECT_TRUE(rescan->isEnabled());
    EXPECT_TRUE(fileRescan->isEnabled());
    EXPECT_TRUE(rescan->toolTip().isEmpty());
}

}  // namespace varnel::toolbartests
