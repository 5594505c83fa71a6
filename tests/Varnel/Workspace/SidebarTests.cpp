// The workspace sidebar: its texts as tables (the measurement, rate, free
// and found lines, the legend title, the meter's parts), and the sidebar
// itself on a real scan model: which sections and rows show in each state,
// the legend of the root and of a folder, the kinds task that drops a late
// answer, the running scan's clock and its first second.

#include <gtest/gtest.h>

#include <map>

#include <QAbstractButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QTest>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Workspace/NotReadList.h"
#include "Varnel/Workspace/SidebarTexts.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "support/FakeVolumes.h"
#include "support/NotReadTree.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Workspace/PaneFocus.h"

namespace varnel {
namespace sidebar_tests {

using namespace std::chrono_literals;
using test::GatedStore;

using test::drain;

struct Fixture : test::AppModelFixture {
    Fixture() {
        app->setAccess(FullDiskAccess::granted);
        treeFiles = {{"docs/a.txt", 5000}, {"docs/b.jpg", 40000}, {"b.jpg", 70000}, {"c.swift", 3000}};
    }
};

template <typename W = QWidget>
W* find(const QWidget& in, const QString& name) {
    return in.findChild<W*>(name);
}

QString lineText(const QWidget& in, const QString& name) {
    if (auto* text = find<KitText>(in, name)) return text->text();
    if (auto* widget = find<QWidget>(in, name)) return widget->accessibleName();
    return QStringLiteral("<missing %1>").arg(name);
}

// Starts the kinds task that a change queued, and nothing else: answers
// from the pool stay in the scan model's mailbox.
void startKinds(WorkspaceSidebar& sidebar) { QCoreApplication::sendPostedEvents(&sidebar, QEvent::MetaCall); }

QStringList sectionTitles(const QWidget& sidebar) {
    QStringList titles;
    for (GroupedSection* section : sidebar.findChildren<GroupedSection*>()) titles << section->title()->text();
    return titles;
}

// ---- Texts.

TEST(SidebarTexts, MeasurementLine) {
    struct Case {
        const char* locale;
        ScanMeasurements measured;
        const char* expected;
    };
    ScanMeasurements typical;
    typical.peakFootprint = 83 * 1024 * 1024;
    typical.longestMainWait = 41'999'999ns;  // truncated, not rounded
    typical.firstSecondWait = 7ms;
    typical.handOff = 12'500us;
    typical.longestAt = 1'234ms;
    typical.elapsed = 2'940ms;
    ScanMeasurements unread;  // no footprint, all zero
    const std::vector<Case> cases{
        {"en_US", typical,
         "Peak memory 83 MB · main thread waited at most 41 ms (7 ms in the first second, 12 ms handing over, longest "
         "at 1.23 s) · 2.9 s"},
        {"de_DE", typical,
         "Peak memory 83 MB · main thread waited at most 41 ms (7 ms in the first second, 12 ms handing over, longest "
         "at 1,23 s) · 2,9 s"},
        {"en_US", unread,
         "Peak memory Zero KB · main thread waited at most 0 ms (0 ms in the first second, 0 ms handing over, longest "
         "at 0.00 s) · 0.0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(SidebarTexts::measurementLine(c.measured, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SidebarTexts, TheRateReadsZeroUntilTheFirstWholeSecond) {
    const QLocale english(QStringLiteral("en_US"));
    const auto start = std::chrono::system_clock::time_point(1'700'000'000s);
    struct Case {
        std::chrono::milliseconds after;
        int64_t items;
        int64_t seconds;
        const char* rate;
    };
    const std::vector<Case> cases{
        {-300ms, 0, 0, "0 items · 0 a second"},  // a clock that stepped back
        {0ms, 0, 0, "0 items · 0 a second"},
        {0ms, 12345, 0, "12,345 items · 0 a second"},  // was items / 0
        {999ms, 12345, 0, "12,345 items · 0 a second"},
        {1000ms, 12345, 1, "12,345 items · 12,345 a second"},
        {2999ms, 12345, 2, "12,345 items · 6,172 a second"},
        {61500ms, 1'000'000, 61, "1,000,000 items · 16,393 a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.count());
        const int64_t elapsed = SidebarTexts::elapsedSeconds(start, start + c.after);
        EXPECT_EQ(elapsed, c.seconds);
        EXPECT_EQ(SidebarTexts::rateLine(c.items, elapsed, english), QString::fromUtf8(c.rate));
        EXPECT_EQ(SidebarTexts::secondsLine(elapsed), QString::number(c.seconds) + QStringLiteral(" s"));
    }
    EXPECT_EQ(SidebarTexts::progressFoundLine(0, english), QStringLiteral("0 bytes found"));
    // The clock ticks on the whole seconds after the start.
    const std::vector<std::pair<std::chrono::microseconds, int64_t>> ticks{
        {-5s, 1000}, {0us, 1000}, {400ms, 600}, {999'999us, 1}, {1s, 1000}, {2'000'300us, 1000}};
    for (const auto& [after, wait] : ticks) {
        EXPECT_EQ(SidebarTexts::millisecondsToNextTick(start, start + after), wait) << after.count();
    }
}

TEST(SidebarTexts, FreeAndFoundLines) {
    const QLocale english(QStringLiteral("en_US"));
    struct Case {
        int64_t capacity, whole;
        const char* free;
    };
    const std::vector<Case> cases{
        {500'000'000'000, 120'000'000'000, "380 GB free of 500 GB"},
        {500'000'000'000, 500'000'000'000, "0 bytes free of 500 GB"},
        {500'000'000'000, 730'000'000'000, "0 bytes free of 500 GB"},  // never below zero
        {0, 1'000, "0 bytes free of 0 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarTexts::freeLine(c.capacity, c.whole, english), QString::fromUtf8(c.free));
    }
    EXPECT_EQ(SidebarTexts::foundOfLine(118'400'000'000, 120'000'000'000, english),
              QStringLiteral("118.4 GB found of 120 GB"));
}

TEST(SidebarTexts, LegendTitleUnaccountedRowAndKindsKey) {
    EXPECT_EQ(SidebarTexts::legendTitle(0, "Macintosh HD"), QStringLiteral("Kinds"));
    EXPECT_EQ(SidebarTexts::legendTitle(17, "Library"), QStringLiteral("Kinds in Library"));
    using Target = ScanSummary::Target;
    struct Case {
        std::optional<uint32_t> folder;
        Target target;
        bool applies;
    };
    const std::vector<Case> cases{
        {0u, Target::startupDisk, true}, {0u, Target::volume, true},  {0u, Target::folder, false},
        {5u, Target::startupDisk, false}, {std::nullopt, Target::volume, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarTexts::unaccountedRowApplies(c.folder, c.target), c.applies)
            << (c.folder ? int64_t(*c.folder) : -1) << " " << toString(c.target);
    }
    EXPECT_EQ(SidebarTexts::kindsKey(3, {0, 9, 41}, "AB-12"), QStringLiteral("3 41 AB-12"));
    EXPECT_EQ(SidebarTexts::kindsKey(0, {}, ""), QStringLiteral("0 4294967295 "));
}

TEST(SidebarTexts, MeterPartsAboveOneFifthOfAPercent) {
    // Capacity 1,000,000: 2,000 bytes is exactly 0.2 % and is left out.
    const KindList kinds{{Kind::media, 600'000}, {Kind::apps, 2'001}, {Kind::documents, 2'000}, {Kind::other, 0}};
    ScanSummary summary;
    summary.target = ScanSummary::Target::startupDisk;
    summary.systemVolumeBytes = 100'000;
    summary.otherVolumesBytes = 50'000;
    summary.unaccountedBytes = 30'000;
    struct Expected {
        double fraction;
        const Palette::Color* color;
        bool hatched;
    };
    auto check = [](const std::vector<MeterPart>& parts, const std::vector<Expected>& expected) {
        ASSERT_EQ(parts.size(), expected.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(parts[i].fraction, expected[i].fraction);
            EXPECT_EQ(parts[i].color, expected[i].color);
            EXPECT_EQ(parts[i].hatched, expected[i].hatched);
        }
    };
    check(SidebarTexts::meterParts(kinds, summary, 1'000'000), {{0.6, &Palette::kindMedia, false},
                                                                 {0.002001, &Palette::kindApps, false},
                                                                 {0.15, &Palette::kindSystem, false},
                                                                 {0.03, &Palette::kindOther, true}});
    // A folder scan has no system or unaccounted parts.
    summary.target = ScanSummary::Target::folder;
    check(SidebarTexts::meterParts(kinds, summary, 1'000'000),
          {{0.6, &Palette::kindMedia, false}, {0.002001, &Palette::kindApps, false}});
    // An unknown capacity divides by 1, never by 0.
    check(SidebarTexts::meterParts({{Kind::media, 1}}, summary, 0), {{1.0, &Palette::kindMedia, false}});
}

// ---- The sidebar on a scan model.

struct ExploreRow {
    const char* name;
    bool enabled;
    bool on;
};

// Map & Outline always works; the other views once a scan is open and none
// runs.
void expectExplore(const WorkspaceSidebar& sidebar, bool ready) {
    const std::vector<ExploreRow> rows{{"explore Quick Wins", ready, false},
                                       {"explore Map & Outline", true, true},
                                       {"explore Largest Files", ready, false},
                                       {"explore Unused Apps", ready, false}};
    for (const ExploreRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* button = find<QAbstractButton>(sidebar, QString::fromUtf8(row.name));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->isEnabled(), row.enabled);
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(row.name).mid(8));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->state().selected, row.on);
    }
}

TEST(WorkspaceSidebar, SectionsForEachStateOfTheModel) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    WorkspaceSidebar sidebar(*model, f.app->storage());
    // Nothing running or open: only the explore views.
    EXPECT_EQ(sectionTitles(sidebar), QStringList{"Explore"});
    expectExplore(sidebar, false);
    // Whatever the application's access, no Full Disk Access reminder: Linux
    // always grants it, and there is nothing to turn on.
    for (FullDiskAccess access : {FullDiskAccess::unknown, FullDiskAccess::denied}) {
        f.app->setAccess(access);
        EXPECT_EQ(sectionTitles(sidebar), QStringList{"Explore"});
        EXPECT_FALSE(find<QAbstractButton>(sidebar, "turn on access"));
    }
    f.app->setAccess(FullDiskAccess::granted);

    // A running scan: its figures, zero before the first progress arrives.
    QStringList atStart;
    QObject::connect(model.get(), &ScanModel::runningChanged, &sidebar, [&] {
        if (model->running()) {
            atStart = QStringList{lineText(sidebar, "progress found"), lineText(sidebar, "progress rate"),
                                  lineText(sidebar, "progress seconds")};
        }
    });
    model->perform(ScanIntent::scan("Scratch", 0));
    ASSERT_TRUE(model->running());
    EXPECT_EQ(atStart, (QStringList{"0 bytes found", "0 items · 0 a second", "0 s"}));
    EXPECT_EQ(sectionTitles(sidebar), (QStringList{"Explore", "Scratch"}));
    expectExplore(sidebar, false);
    EXPECT_FALSE(find<QWidget>(sidebar, "summary found"));
    EXPECT_FALSE(find<QWidget>(sidebar, "kinds"));

    // The clock ticks on whole seconds since the start: in the first second
    // the rate reads 0 (not items / 0), then items per whole second.
    const auto started = model->running()->started;
    sidebar.setNow([started] { return started + 400ms; });
    EXPECT_EQ(lineText(sidebar, "progress found"), QStringLiteral("7 KB found"));
    EXPECT_EQ(lineText(sidebar, "progress rate"), QStringLiteral("7 items · 0 a second"));
    EXPECT_EQ(lineText(sidebar, "progress seconds"), QStringLiteral("0 s"));
    sidebar.setNow([started] { return started + 2'700ms; });
    EXPECT_EQ(lineText(sidebar, "progress rate"), QStringLiteral("7 items · 3 a second"));
    EXPECT_EQ(lineText(sidebar, "progress seconds"), QStringLiteral("2 s"));

    // The scan ends: the open scan's legend and summary take its place.
    f.store->gate(GatedStore::runCall, 0)->open();
    ASSERT_TRUE(test::settle([&] { return model->open().has_value() && !model->running(); }));
    drain();
    EXPECT_EQ(sectionTitles(sidebar), (QStringList{"Explore", "Kinds", "T"}));
    expectExplore(sidebar, true);
    const OpenScan& open = *model->open();
    EXPECT_EQ(lineText(sidebar, "summary found"),
              Formats::bytes(open.saved.summary.scannedBytes) + " found of " + Formats::bytes(open.saved.summary.wholeBytes));
    // A folder scan: no meter, no free line, no Unaccounted row.
    EXPECT_FALSE(find<Meter>(sidebar, "volume meter"));
    EXPECT_FALSE(find<QWidget>(sidebar, "summary free"));
    EXPECT_FALSE(find<QWidget>(sidebar, "kind Unaccounted"));
    EXPECT_FALSE(find<QWidget>(sidebar, "progress found"));
    EXPECT_FALSE(find<QWidget>(sidebar, "summary not read")) << "it read every folder";
    // Every place Tab stops at says what it is.
    int stops = 0;
    for (QWidget* widget : sidebar.findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
        ++stops;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(element);
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className();
    }
    EXPECT_GE(stops, 4);
}

// A saved scan "T" that carries the summary of `index`, a scan that could
// not read some folders.
SavedScan savedNotRead(Fixture& f, const ScanIndex& index) {
    SavedScan saved = f.saved("T").saved;
    saved.summary = ScanSummary::make(index, FullDiskAccess::granted,
                                      [](const std::string&) { return std::optional<VolumeSpace>(); });
    return saved;
}

// A folder scan that could not read some folders said only "20 MB found of
// 20 MB". Its summary counts them (scanned as nobody here, one folder only
// root may open) and, where the helper can, offers the administrator scan
// that reads them.
TEST(WorkspaceSidebar, TheSummaryCountsTheFoldersNotReadAndOffersTheAdministratorScan) {
    test::NotReadTree scanned;
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    Fixture f;
    SavedScan saved = savedNotRead(f, *scanned.index);
    ASSERT_EQ(saved.summary.needsAdministrator, 1);
    auto model = f.model(saved.rootPath);
    model->show(saved, scanned.index, false);
    WorkspaceSidebar sidebar(*model, f.app->storage());
    EXPECT_EQ(lineText(sidebar, "summary not read"), "1 folder not read");
    EXPECT_FALSE(find<QWidget>(sidebar, "summary scan as administrator")) << "no helper to scan with";

    sidebar.setHelperReady(true);
    auto* scan = find<QAbstractButton>(sidebar, "summary scan as administrator");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->text(), QString::fromUtf8("Scan as Administrator\u2026"));
    std::vector<std::tuple<std::string, std::string, int64_t>> asked;
    QObject::connect(&sidebar, &WorkspaceSidebar::administratorScanRequested,
                     [&](const std::string& root, const std::string& title, int64_t used) {
                         asked.emplace_back(root, title, used);
                     });
    scan->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(saved.rootPath, std::string("T"), saved.summary.wholeBytes));

    // A scan made as administrator is not offered again.
    saved.asAdministrator = true;
    model->show(saved, scanned.index, false);
    EXPECT_EQ(lineText(sidebar, "summary not read"), "1 folder not read");
    EXPECT_FALSE(find<QWidget>(sidebar, "summary scan as administrator"));

    EXPECT_EQ(SidebarTexts::notReadLine(1234, QLocale(QLocale::English)), "1,234 folders not read");
}

// The window's model of `scanned`, open, scanned by nobody as its user.
std::unique_ptr<ScanModel> notReadModel(Fixture& f, const test::NotReadTree& scanned) {
    SavedScan saved = savedNotRead(f, *scanned.index);
    auto model = std::make_unique<ScanModel>(*f.app, f.keyOf(saved.rootPath),
                                             ScanModel::Services{f.store, &f.clock, f.home.path(), {},
                                                                 test::NotReadTree::nobody});
    model->show(saved, scanned.index, false);
    return model;
}

// The folder rows of a list of folders not read, by the path they show.
std::map<QString, QTreeWidgetItem*> notReadRows(NotReadList& list) {
    std::map<QString, QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(list.rows()); *it; ++it) {
        if ((*it)->parent()) rows[(*it)->text(0)] = *it;
    }
    return rows;
}

// The group headings of a list of folders not read, in order.
QStringList notReadHeadings(NotReadList& list) {
    QStringList headings;
    for (int i = 0; i < list.rows()->topLevelItemCount(); ++i) headings << list.rows()->topLevelItem(i)->text(0);
    return headings;
}

// The count of folders not read opens: a click lists them, grouped by why
// they were not read as it fits each folder (one's own has only its read
// permission off; another's needs administrator rights), and the one chosen
// by key shows in the map and outline.
TEST(WorkspaceSidebar, TheFoldersNotReadAreListedByTheirCount) {
    test::NotReadTree scanned(/*withOwn=*/true);
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    Fixture f;
    auto model = notReadModel(f, scanned);
    WorkspaceSidebar sidebar(*model, f.app->storage());
    sidebar.resize(220, 700);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    auto* count = find<QAbstractButton>(sidebar, "summary not read");
    ASSERT_TRUE(count) << "the count is something to press";
    EXPECT_EQ(count->text(), "2 folders not read");
    ASSERT_TRUE(test::settle([&] { return count->isVisible(); }));
    QTest::mouseClick(count, Qt::LeftButton, {}, count->rect().center());
    NotReadList* list = sidebar.notReadList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::settle([&] { return list->isVisible(); }));
    const QStringList headings = notReadHeadings(*list);
    EXPECT_EQ(headings.size(), 2);
    EXPECT_TRUE(headings.contains(QString::fromUtf8("Permission denied: its read permission is off \u00B7 1 folder")))
        << headings.join(" | ").toStdString();
    EXPECT_TRUE(
        headings.contains(QString::fromUtf8("Permission denied: needs an administrator scan \u00B7 1 folder")));
    const auto rows = notReadRows(*list);
    ASSERT_EQ(rows.size(), 2u);
    const QString mine = QString::fromStdString(scanned.tree / "mine");
    ASSERT_TRUE(rows.count(mine));
    EXPECT_TRUE(rows.at(mine)->parent()->text(0).startsWith("Permission denied: its read permission is off"));

    // Chosen by key, as in any list: the folder shows in the map and outline.
    ASSERT_TRUE(test::settle([&] { return list->rows()->hasFocus(); }));
    for (int i = 0; i < 8 && list->rows()->currentItem() != rows.at(mine); ++i)
        QTest::keyClick(list->rows(), Qt::Key_Down);
    ASSERT_EQ(list->rows()->currentItem(), rows.at(mine));
    QPointer<NotReadList> shown = list;
    QTest::keyClick(list->rows(), Qt::Key_Return);
    ASSERT_TRUE(test::settle([&] { return model->map().selection() == scanned.node("mine"); }));
    EXPECT_TRUE(!shown || !shown->isVisible());
}

// Scanned as an ordinary user, "60 folders not read" opened a menu bigger
// than the screen: paths of 150 characters in two columns, cut at the
// screen's edge, with no way to scroll. The list fits inside the window,
// scrolls, counts each reason's folders, and a folder chosen by a click far
// down the list shows in the map.
TEST(WorkspaceSidebar, ManyLongFoldersNotReadFitTheWindowAndScroll) {
    test::NotReadTree scanned(/*withOwn=*/true, /*manyClosed=*/60);
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    Fixture f;
    auto model = notReadModel(f, scanned);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* sidebar = new WorkspaceSidebar(*model, f.app->storage());
    sidebar->setFixedWidth(220);
    layout->addWidget(sidebar);
    layout->addStretch(1);
    window.resize(900, 560);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* count = find<QAbstractButton>(*sidebar, "summary not read");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "62 folders not read");
    ASSERT_TRUE(test::settle([&] { return count->isVisible(); }));
    QTest::mouseClick(count, Qt::LeftButton, {}, count->rect().center());
    NotReadList* list = sidebar->notReadList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::settle([&] { return list->isVisible(); }));

    // Inside the window, and so inside the screen it is on.
    const QRect frame = list->frameGeometry();
    EXPECT_TRUE(window.frameGeometry().contains(frame)) << "list " << frame.x() << "," << frame.y() << " "
                                                        << frame.width() << "x" << frame.height();
    if (const QScreen* screen = window.screen()) {
        EXPECT_TRUE(screen->availableGeometry().contains(frame));
    }
    EXPECT_GE(frame.width(), 400) << "room for the paths";
    // The rows go on below: the list scrolls.
    QScrollBar* bar = list->rows()->verticalScrollBar();
    ASSERT_TRUE(test::settle([&] { return bar->isVisible(); }));
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(notReadHeadings(*list),
              (QStringList{QString::fromUtf8("Permission denied: needs an administrator scan \u00B7 61 folders"),
                           QString::fromUtf8("Permission denied: its read permission is off \u00B7 1 folder")}));
    const auto rows = notReadRows(*list);
    ASSERT_EQ(rows.size(), 62u) << "every folder, not the first 80 or what fits";
    const std::string deep = scanned.tree / (test::NotReadTree::longFolder() + "/closed 59");
    ASSERT_GT(deep.size(), 140u);
    QTreeWidgetItem* far = rows.at(QString::fromStdString(deep));
    // A path too long for the list shows whole in its tip.
    EXPECT_EQ(far->toolTip(0), QString::fromStdString(deep));

    // Scrolled down by key, and the row at the bottom clicked: its folder
    // is chosen in the map and outline.
    QTest::keyClick(list->rows(), Qt::Key_End);
    ASSERT_TRUE(test::settle([&] { return bar->value() == bar->maximum(); }));
    const QPoint bottom(list->rows()->viewport()->width() / 2, list->rows()->viewport()->height() - 4);
    QTreeWidgetItem* clicked = list->rows()->itemAt(bottom);
    ASSERT_TRUE(clicked && clicked->parent());
    const std::optional<uint32_t> node = scanned.index->nodeAtPath(clicked->text(0).toStdString());
    ASSERT_TRUE(node);
    QTest::mouseClick(list->rows()->viewport(), Qt::LeftButton, {}, bottom);
    ASSERT_TRUE(test::settle([&] { return model->map().selection() == *node; }));
}

TEST(WorkspaceSidebar, LegendOfTheRootAndOfAFolderAndTheLateAnswerItDrops) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    WorkspaceSidebar sidebar(*model, f.app->storage());
    EXPECT_FALSE(sidebar.kinds()) << "filled by the kinds task";
    startKinds(sidebar);
    EXPECT_FALSE(sidebar.kinds()) << "the root's totals are counted off the main thread";
    drain();
    auto legendNames = [&] {
        QStringList names;
        for (auto* row : sidebar.findChildren<QAbstractButton*>()) {
            if (row->objectName().startsWith("kind ")) names << row->objectName();
        }
        return names;
    };
    // The root: the open scan's kinds, largest first, once counted.
    ASSERT_TRUE(sidebar.kinds());
    EXPECT_EQ(sidebar.kinds()->title, QStringLiteral("Kinds"));
    EXPECT_EQ(sidebar.kinds()->entries, model->open()->kinds);
    QStringList expected;
    for (const KindBytes& entry : model->open()->kinds) expected << "kind " + SidebarTexts::kindTitle(entry.kind);
    EXPECT_EQ(legendNames(), expected);
    EXPECT_EQ(expected.first(), QStringLiteral("kind Media"));

    // A legend row lights its kind on the map, and a second press stops it.
    auto* media = find<QAbstractButton>(sidebar, "kind Media");
    EXPECT_EQ(media->accessibleDescription(), QStringLiteral("Lights its tiles on the map"));
    media->click();
    EXPECT_EQ(media->accessibleDescription(), QStringLiteral("Stops lighting its tiles on the map"));
    ASSERT_TRUE(model->map().light());
    EXPECT_EQ(model->map().light()->slot(), std::optional<MapSlot>(MapSlot::media));
    EXPECT_EQ(model->map().lightCaption(), std::optional<std::string>("Kind lit: Media · Esc stops"));
    find<QAbstractButton>(sidebar, "kind Media")->click();
    EXPECT_FALSE(model->map().light());

    // Zoomed into docs and back out before its totals arrive: the late
    // answer is dropped and the root's legend stays.
    const uint32_t docs = *index->nodeAtPath(saved.rootPath + "/docs");
    model->map().zoom(docs);
    startKinds(sidebar);
    EXPECT_EQ(sidebar.kinds()->title, QStringLiteral("Kinds")) << "the previous legend shows until the answer";
    model->map().zoomOut(0);
    startKinds(sidebar);
    drain();
    EXPECT_EQ(sidebar.kinds()->folder, 0u);
    EXPECT_EQ(sidebar.kinds()->title, QStringLiteral("Kinds"));
    EXPECT_EQ(legendNames(), expected);

    // Zoomed into docs for good: its own kinds, summing to its size, and
    // no Unaccounted row below the root.
    model->map().zoom(docs);
    drain();
    ASSERT_EQ(sidebar.kinds()->folder, docs);
    EXPECT_EQ(sidebar.kinds()->title, QStringLiteral("Kinds in docs"));
    int64_t sum = 0;
    for (const KindBytes& entry : sidebar.kinds()->entries) sum += entry.bytes;
    EXPECT_EQ(sum, index->totalSize()[docs]);
    // The folder's own entry counts as other.
    EXPECT_EQ(legendNames(), (QStringList{"kind Media", "kind Documents", "kind Other"}));
    EXPECT_EQ(sectionTitles(sidebar), (QStringList{"Explore", "Kinds in docs", "T"}));

    // No content: the legend goes at once.
    model->map().clear();
    EXPECT_FALSE(sidebar.kinds());
    EXPECT_TRUE(legendNames().isEmpty());
}

TEST(WorkspaceSidebar, AWholeVolumeScanShowsItsMeterFreeSpaceAndUnaccountedRow) {
    Fixture f;
    auto [saved, index] = f.saved("T");
    saved.summary.target = ScanSummary::Target::volume;
    saved.summary.unaccountedBytes = 0;  // the row shows even at zero
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    WorkspaceSidebar sidebar(*model, f.app->storage());
    startKinds(sidebar);
    drain();
    ASSERT_TRUE(find<QAbstractButton>(sidebar, "kind Unaccounted"));
    EXPECT_EQ(find<QAbstractButton>(sidebar, "kind Unaccounted")->accessibleName(), QStringLiteral("Unaccounted"));
    const OpenScan& open = *model->open();
    ASSERT_TRUE(open.space);
    auto* meter = find<Meter>(sidebar, "volume meter");
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->accessibleName(), QStringLiteral("Space used by kind"));
    EXPECT_EQ(meter->parts().size(), SidebarTexts::meterParts(open.kinds, saved.summary, open.space->capacity).size());
    EXPECT_EQ(lineText(sidebar, "summary free"), SidebarTexts::freeLine(open.space->capacity, saved.summary.wholeBytes));
    // Lighting the unaccounted slot marks its row.
    find<QAbstractButton>(sidebar, "kind Unaccounted")->click();
    EXPECT_EQ(model->map().light()->slot(), std::optional<MapSlot>(MapSlot::unaccounted));
}

// The same folder scanned again with other totals: the sidebar keeps every
// widget it has, the keyboard focus stays on the legend row that had it
// with the same accessible object, and it says the new scan's totals; it
// looks exactly as a sidebar made for the new scan draws it.
TEST(WorkspaceSidebar, NewTotalsAreShownInTheSameWidgets) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* sidebar = new WorkspaceSidebar(*model, f.app->storage());
    sidebar->setFixedWidth(220);
    row->addWidget(sidebar);
    if (!test::showActive(window, {480, 700})) GTEST_SKIP() << "the window does not become active here";
    startKinds(*sidebar);
    drain();
    ASSERT_TRUE(test::tabTo(window, "kind Media"));
    QWidget* focused = QApplication::focusWidget();
    const QAccessible::Id element = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(focused));
    const auto before = test::widgetsOf(*sidebar);

    // The picture grows; the map takes the new scan of the same folder.
    test::makeFile(saved.rootPath + "/b.jpg", 900000);
    const auto [again, grown] = f.save(saved.rootPath);
    ASSERT_GT(again.summary.scannedBytes, saved.summary.scannedBytes);
    model->show(again, grown, false);
    startKinds(*sidebar);
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& widget : before) {
        ASSERT_TRUE(widget) << "a widget was deleted";
        EXPECT_TRUE(sidebar->isAncestorOf(widget)) << widget->objectName().toStdString();
    }
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(focused)), element);
    ASSERT_TRUE(sidebar->kinds());
    EXPECT_EQ(sidebar->kinds()->entries, model->open()->kinds);
    EXPECT_EQ(lineText(*sidebar, "summary found"),
              Formats::bytes(again.summary.scannedBytes) + " found of " + Formats::bytes(again.summary.wholeBytes));

    // Drawn as a sidebar made for the new scan draws it, beside it.
    auto* fresh = new WorkspaceSidebar(*model, f.app->storage());
    fresh->setFixedWidth(220);
    row->addWidget(fresh);
    startKinds(*fresh);
    drain();
    focused->clearFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(sidebar->size(), fresh->size());
    EXPECT_TRUE(sidebar->grab().toImage() == fresh->grab().toImage());

    // Zoomed into docs: the legend's first row is the focused one, now for
    // docs' largest kind, and Tab still goes down the column.
    ASSERT_TRUE(test::tabTo(window, "kind Media"));
    focused = QApplication::focusWidget();
    model->map().zoom(*grown->nodeAtPath(saved.rootPath + "/docs"));
    drain();
    ASSERT_EQ(sidebar->kinds()->title, QStringLiteral("Kinds in docs"));
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(focused->accessibleName(), SidebarTexts::kindTitle(sidebar->kinds()->entries.front().kind));
    QStringList order;
    for (QWidget* at = sidebar->nextInFocusChain(); at != sidebar; at = at->nextInFocusChain())
        if (sidebar->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus)) order << at->objectName();
    QStringList expected{"explore Quick Wins", "explore Map & Outline", "explore Largest Files", "explore Unused Apps"};
    for (const KindBytes& entry : sidebar->kinds()->entries) expected << "kind " + SidebarTexts::kindTitle(entry.kind);
    EXPECT_EQ(order.mid(0, expected.size()), expected);
}

// The sidebar's parts come in the order the models answer (the summary at
// once, its administrator scan when the helper is ready, the legend once
// its kinds are counted); Tab and assistive technology still go down the
// column: the explore views, the kinds, then the summary's button.
TEST(WorkspaceSidebar, TabGoesDownTheColumnWhateverOrderItsPartsCameIn) {
    test::NotReadTree scanned;
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    Fixture f;
    SavedScan saved = savedNotRead(f, *scanned.index);
    auto model = f.model(saved.rootPath);
    model->show(saved, scanned.index, false);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* sidebar = new WorkspaceSidebar(*model, f.app->storage());
    sidebar->setHelperReady(true);
    ASSERT_TRUE(find<QWidget>(*sidebar, "summary scan as administrator"));
    EXPECT_FALSE(sidebar->kinds()) << "the legend comes after the button";
    row->addWidget(sidebar);
    if (!test::showActive(window, {240, 900})) GTEST_SKIP() << "the window does not become active here";
    startKinds(*sidebar);
    drain();
    ASSERT_TRUE(sidebar->kinds());
    ASSERT_FALSE(sidebar->kinds()->entries.empty());

    QStringList expected{"explore Quick Wins", "explore Map & Outline", "explore Largest Files", "explore Unused Apps"};
    for (const KindBytes& entry : sidebar->kinds()->entries) expected << "kind " + SidebarTexts::kindTitle(entry.kind);
    // The count of folders not read opens their list: a stop of its own.
    expected << "summary not read" << "summary scan as administrator";
    ASSERT_TRUE(test::tabTo(window, expected.front()));
    QStringList visited;
    for (qsizetype stop = 0; stop < expected.size(); ++stop) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(sectionTitles(*sidebar), (QStringList{"Explore", sidebar->kinds()->title, "T"}));
}

TEST(WorkspaceSidebar, MeasurementLinesFollowTheSetting) {
    Fixture f;
    const auto [saved, index] = f.saved("T");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);  // opened from disk: no measurements
    model->measurements().setFirstMap("map after 41 ms");
    WorkspaceSidebar sidebar(*model, f.app->storage());
    EXPECT_FALSE(find<QWidget>(sidebar, "first map"));
    f.storage.setBoolean(StorageKeys::showMeasurements, true);
    EXPECT_EQ(lineText(sidebar, "first map"), QStringLiteral("map after 41 ms"));
    EXPECT_FALSE(find<QWidget>(sidebar, "measurements")) << "no measurements for a scan opened from disk";
    EXPECT_FALSE(find<QWidget>(sidebar, "map frames"));
    model->measurements().setFrameReport("zoom 21 frames");
    EXPECT_EQ(lineText(sidebar, "map frames"), QStringLiteral("zoom 21 frames"));
    f.storage.setBoolean(StorageKeys::showMeasurements, false);
    EXPECT_FALSE(find<QWidget>(sidebar, "first map"));
    EXPECT_FALSE(find<QWidget>(sidebar, "map frames"));
}

}  // namespace sidebar_tests
}  // namespace varnel
