#include <gtest/gtest.h>

#include <cmath>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetricsF>
#include <QVBoxLayout>

#include "Varnel/Design/AccessBanner.h"
#include "Varnel/Design/FocusRing.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/TimedText.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Card.h"
#include "Varnel/Design/DropZone.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/VarnelButtonStyle.h"

using namespace varnel;

namespace {

const QString longText = QStringLiteral(
    "Without access to every folder, the scan skips the protected folders of each home folder, and what it "
    "cannot read counts as unaccounted space. You can allow access later and scan again.");

}  // namespace

TEST(KitText, WrapsAndStopsAtItsLineLimit) {
    const QFont& font = Font::varnelHeadline();
    KitText unlimited(longText, font, Palette::ink);
    KitText twoLines(longText, font, Palette::ink, 2);
    KitText short_(QStringLiteral("Short"), font, Palette::ink, 2);
    const QFontMetricsF metrics(font);
    const int oneLine = int(std::ceil(metrics.height()));
    EXPECT_GT(unlimited.heightForWidth(200), 3 * oneLine);
    EXPECT_NEAR(twoLines.heightForWidth(200), 2 * metrics.lineSpacing(), 2);
    EXPECT_NEAR(short_.heightForWidth(200), oneLine, 1);
    // As wide as its text in one line when there is room.
    EXPECT_EQ(twoLines.heightForWidth(100000), short_.heightForWidth(100000));
    // Named by what it shows; a section title is a heading.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&unlimited)->text(QAccessible::Name), longText);
    GroupedSection section(QStringLiteral("Saved folders"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(section.title())->role(), QAccessible::Heading);
}

// A one-line text cuts what does not fit where its mode says, keeps the
// whole text for assistive technology (and the tool tip, where asked), and
// cuts again when its width changes.
TEST(KitText, OneLineModesCutToTheWidthAndKeepTheWholeText) {
    const QString path = QStringLiteral("/home/ada/Projects/archive/2019/photographs/holiday/raw/IMG_4711.CR2");
    struct Case {
        Qt::TextElideMode mode;
        bool keepsStart, keepsEnd;
    };
    const Case cases[] = {
        {Qt::ElideMiddle, true, true},   // a path keeps its root and its name
        {Qt::ElideRight, true, false},
        {Qt::ElideLeft, false, true},
    };
    const QFontMetricsF metrics(Font::varnelPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* line = new KitText(path, Font::varnelPath(), Palette::ink, c.mode, &window);
        line->setTipShowsText(true);
        layout->addWidget(line);
        window.resize(int(metrics.horizontalAdvance(path)) + 40, 60);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(line->shown(), path) << "wide enough: the whole text";
        EXPECT_EQ(line->height(), QFontMetrics(Font::varnelPath()).height()) << "one line high";

        window.resize(160, 60);
        QCoreApplication::processEvents();
        const QString shown = line->shown();
        EXPECT_LE(metrics.horizontalAdvance(shown), line->width());
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(shown.startsWith(QStringLiteral("/home/")), c.keepsStart) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QStringLiteral("4711.CR2")), c.keepsEnd) << shown.toStdString();
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(line);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Name), path);
        EXPECT_EQ(spoken->role(), QAccessible::StaticText);
        EXPECT_EQ(line->toolTip(), path);

        // A new text is cut at once; wide again, the line shows it whole.
        const QString next = path + QStringLiteral(".xmp");
        line->setText(next);
        EXPECT_EQ(spoken->text(QAccessible::Name), next);
        EXPECT_EQ(line->toolTip(), next);
        EXPECT_LE(metrics.horizontalAdvance(line->shown()), line->width());
        window.resize(int(metrics.horizontalAdvance(next)) + 40, 60);
        QCoreApplication::processEvents();
        EXPECT_EQ(line->shown(), next);
    }
}

// Every symbol the program holds is drawn, in the colour asked and nothing
// else, at the sizes the views use, on screens of one and two device pixels
// a point; a widget follows the appearance.
TEST(SymbolView, EverySymbolIsDrawnInTheColourAsked) {
    ASSERT_TRUE(Symbols::has(QStringLiteral("folder")));
    const QStringList files = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")});
    ASSERT_GE(files.size(), 30);
    const QColor colours[] = {QColor(0x1D1D1F), QColor(0xF2F2F4), QColor(0x02736E), QColor(0xC13234)};
    for (const QString& file : files) {
        const QString name = file.chopped(4);
        for (const int size : {8, 11, 16, 24, 40}) {
            for (const qreal ratio : {1.0, 2.0}) {
                for (const QColor& colour : colours) {
                    SCOPED_TRACE((name + QStringLiteral(" at %1 x%2 in %3").arg(size).arg(ratio).arg(colour.name()))
                                     .toStdString());
                    QImage image(QSize(size + 2, size + 2) * ratio, QImage::Format_ARGB32);
                    image.setDevicePixelRatio(ratio);
                    image.fill(Qt::transparent);
                    {
                        QPainter painter(&image);
                        Symbols::draw(painter, name, QPointF((size + 2) / 2.0, (size + 2) / 2.0), size, colour);
                    }
                    // Every pixel drawn is the colour, at some coverage: checked where
                    // the coverage leaves the colour's value exact to a few units (two
                    // shapes that overlap round twice), and at the most covered pixel
                    // whatever its coverage (thin strokes at small sizes cover no pixel
                    // wholly). Another colour would be off by tens of units.
                    const auto near = [&colour](const QColor& pixel, int slack) {
                        return std::abs(pixel.red() - colour.red()) <= slack &&
                               std::abs(pixel.green() - colour.green()) <= slack &&
                               std::abs(pixel.blue() - colour.blue()) <= slack;
                    };
                    int covered = 0;
                    bool tinted = true;
                    QColor most(Qt::transparent);
                    for (int y = 0; y < image.height(); ++y) {
                        for (int x = 0; x < image.width(); ++x) {
                            const QColor pixel = image.pixelColor(x, y);
                            if (pixel.alpha() == 0) continue;
                            ++covered;
                            if (pixel.alpha() > most.alpha()) most = pixel;
                            if (pixel.alpha() >= 128) tinted = tinted && near(pixel, 2 + 1024 / pixel.alpha());
                        }
                    }
                    EXPECT_GT(covered, size * ratio) << "not blank";
                    EXPECT_GE(most.alpha(), 64);
                    EXPECT_TRUE(near(most, 2 + 1024 / most.alpha())) << most.name().toStdString();
                    EXPECT_TRUE(tinted);
                }
            }
        }
    }
    // A name the program has no picture for gets the star burst.
    EXPECT_EQ(Symbols::named(QStringLiteral("no.such.symbol")), QStringLiteral("burst"));

    // A view reads its palette colour at each paint: light, then dark.
    const Appearance before = currentAppearance();
    SymbolView view(QStringLiteral("internaldrive"), 24, Palette::ink);
    for (const bool dark : {false, true}) {
        setCurrentAppearance(Appearance{dark, false});
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor ink = Palette::ink();
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).alpha() == 255 && shot.pixelColor(x, y).rgb() == ink.rgb()) ++inked;
        EXPECT_GT(inked, 10) << (dark ? "dark" : "light");
    }
    setCurrentAppearance(before);
}

// A line that reads the clock ticks on its own units while shown, and
// waits while hidden.
TEST(TimedText, TicksWhenItsTextMayChangeAndOnlyWhileShown) {
    const QDateTime scanned(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    QDateTime now = scanned.addMSecs(58'300);
    TimedText line([&](const QDateTime& at) { return "Scanned " + Formats::relativeDate(scanned, at, QLocale::c()); },
                   [&](const QDateTime& at) { return Formats::relativeDateNextChange(scanned, at); },
                   Font::varnelCaption(), Palette::inkMuted, 1);
    line.setClock([&] { return now; });
    EXPECT_EQ(line.text(), "Scanned 58 seconds ago");
    EXPECT_EQ(line.accessibleName(), line.text());
    EXPECT_EQ(line.pending(), -1) << "hidden: nothing waits";
    line.show();
    EXPECT_EQ(line.pending(), 700);
    now = now.addMSecs(700);
    line.tick();  // what its timer does
    EXPECT_EQ(line.text(), "Scanned 59 seconds ago");
    EXPECT_EQ(line.pending(), 1000);
    now = now.addSecs(1);
    line.tick();
    EXPECT_EQ(line.text(), "Scanned 1 minute ago");
    EXPECT_EQ(line.pending(), 60'000) << "minutes tick each minute";
    line.hide();
    EXPECT_EQ(line.pending(), -1);
    now = now.addSecs(3600);
    line.show();
    EXPECT_EQ(line.text(), "Scanned 1 hour ago") << "shown again, it catches up at once";
}

// Painted icons came out as nameless nodes of no role; they are left out
// of their parent's children, and a plain top-level widget is a window.
TEST(KitAccessibility, DecorationsAreLeftOutAndATopLevelWidgetIsAWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* symbol = new SymbolView(QStringLiteral("lock.shield.fill"), 20, Palette::inkMuted, &window);
    auto* text = new KitText(QStringLiteral("Shown"), Font::varnelBody(), Palette::ink, 1, Qt::AlignLeft, &window);
    auto* picture = new QWidget(&window);
    picture->setProperty("varnelDecorative", true);
    auto* plain = new QWidget(&window);
    for (QWidget* widget : {static_cast<QWidget*>(symbol), static_cast<QWidget*>(text), picture, plain})
        layout->addWidget(widget);
    ensureKitAccessibility();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->object(), text);
    EXPECT_EQ(root->child(1)->object(), plain);
    EXPECT_EQ(root->child(1)->role(), QAccessible::Client) << "a plain widget inside stays what Qt makes it";
    EXPECT_EQ(root->indexOfChild(root->child(1)), 1);
    EXPECT_EQ(root->indexOfChild(QAccessible::queryAccessibleInterface(symbol)), -1);
}

// Qt's menu items tell no description. A described one tells its action's
// status tip, read when asked, and is otherwise the item Qt shows: each
// item is compared with Qt's own for a twin action in a twin menu.
TEST(KitAccessibility, ADescribedMenuItemTellsItsStatusTipAndIsOtherwiseQtsItem) {
    QMenu described, twin;
    QMenu sub(QStringLiteral("&More")), twinSub(QStringLiteral("&More"));
    const auto fill = [](QMenu& menu, QMenu& more, bool describe) {
        QAction* off = menu.addAction(QStringLiteral("Scan R&&D as &Administrator…"));
        off->setEnabled(false);
        off->setStatusTip(QStringLiteral("Needs the helper."));
        QAction* keyed = menu.addAction(QStringLiteral("&Open"));
        keyed->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        QAction* checked = menu.addAction(QStringLiteral("Sidebar"));
        checked->setCheckable(true);
        checked->setChecked(true);
        menu.addSeparator();
        menu.addMenu(&more);
        more.addAction(QStringLiteral("Inner"));
        if (describe)
            for (QAction* action : menu.actions()) describeMenuItem(action);
    };
    fill(described, sub, true);
    fill(twin, twinSub, false);
    described.popup(QPoint(10, 10));
    twin.popup(QPoint(10, 10));
    QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(&described);
    QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(&twin);
    ASSERT_TRUE(ours && qts);
    ASSERT_EQ(ours->childCount(), qts->childCount());
    for (int i = 0; i < ours->childCount(); ++i) {
        QAccessibleInterface* item = ours->child(i);
        QAccessibleInterface* qt = qts->child(i);
        ASSERT_TRUE(item && qt) << i;
        SCOPED_TRACE(qt->text(QAccessible::Name).toStdString());
        EXPECT_EQ(item->object(), described.actions()[i]);
        EXPECT_EQ(item->role(), qt->role());
        EXPECT_EQ(item->text(QAccessible::Name), qt->text(QAccessible::Name));
        EXPECT_EQ(item->text(QAccessible::Accelerator), qt->text(QAccessible::Accelerator));
        EXPECT_EQ(item->text(QAccessible::Description), described.actions()[i]->statusTip());
        EXPECT_EQ(item->state().disabled, qt->state().disabled);
        EXPECT_EQ(item->state().checked, qt->state().checked);
        EXPECT_EQ(item->state().invisible, qt->state().invisible);
        EXPECT_EQ(item->rect().size(), qt->rect().size());
        EXPECT_EQ(item->parent(), ours);
        EXPECT_EQ(ours->indexOfChild(item), i);
        EXPECT_EQ(item->childCount(), qt->childCount());
        if (item->childCount() == 1) {
            EXPECT_EQ(item->child(0)->object(), &sub);
        }
        ASSERT_EQ(item->actionInterface() != nullptr, qt->actionInterface() != nullptr);
        if (item->actionInterface()) {
            EXPECT_EQ(item->actionInterface()->actionNames(), qt->actionInterface()->actionNames());
        }
    }
    QAccessibleInterface* off = ours->child(0);
    EXPECT_EQ(off->text(QAccessible::Name), QStringLiteral("Scan R&D as Administrator…"));
    EXPECT_EQ(off->text(QAccessible::Description), QStringLiteral("Needs the helper."));
    EXPECT_TRUE(off->state().disabled);
    // Read when asked: the reason follows the action.
    described.actions()[0]->setStatusTip(QStringLiteral("Another reason."));
    EXPECT_EQ(off->text(QAccessible::Description), QStringLiteral("Another reason."));
    EXPECT_TRUE(qts->child(0)->text(QAccessible::Description).isEmpty()) << "Qt's own item tells none";
}

// A view that draws no focus of its own until something in it is selected
// shows the keyboard focus all the same: a ring in the accent colour inside
// its edge, shown only while it has the focus, taking no input, and no part
// of the accessibility tree.
TEST(FocusRing, ShowsWhileItsViewHasTheFocusAndNowhereElse) {
    setCurrentAppearance({});
    ensureKitAccessibility();  // before a focus change makes Qt's own interfaces
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QWidget(&window);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setFixedSize(200, 120);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(view);
    layout->addWidget(other);
    auto* ring = new FocusRing(view, view, 10);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring->isVisible());
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->geometry(), view->rect());
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    QImage image(ring->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    ring->render(&image);
    EXPECT_EQ(image.pixelColor(100, 1).rgb(), Palette::varnel().rgb()) << "the edge";
    EXPECT_EQ(image.pixelColor(100, 60).alpha(), 0) << "the inside shows the view";
    QAccessibleInterface* inView = QAccessible::queryAccessibleInterface(view);
    EXPECT_EQ(inView->childCount(), 0) << "the ring is no node of the tree";
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring->isVisible());
}

TEST(AccessBanner, ALongDetailGrowsTheBannerAndTheButtonStaysAtTheEnd) {
    int opened = 0;
    AccessBanner brief(QStringLiteral("Title"), QStringLiteral("One line."), [&opened] { ++opened; });
    AccessBanner wordy(QStringLiteral("Title"), longText, {});
    EXPECT_GT(wordy.heightForWidth(600), brief.heightForWidth(600));
    wordy.resize(600, wordy.heightForWidth(600));
    wordy.show();
    auto* button = wordy.findChild<StyledButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry().right() + 1, 600 - 14);
    EXPECT_EQ(button->height(), 28);
    // The button is the banner's only action.
    brief.findChild<StyledButton*>()->click();
    EXPECT_EQ(opened, 1);
}

TEST(DropZone, IsAtLeast120HighAndDashesInUnitsOfItsPen) {
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* zone = new DropZone;
    stack->addWidget(zone);
    stack->addStretch(1);
    column.resize(500, 400);
    column.show();
    EXPECT_EQ(zone->geometry(), QRect(0, 0, 500, 120));
    const QVector<qreal> pattern = DropZone::dashPattern();
    ASSERT_EQ(pattern.size(), 2);
    EXPECT_DOUBLE_EQ(pattern[0] * DropZone::lineWidth, 5);
    EXPECT_DOUBLE_EQ(pattern[1] * DropZone::lineWidth, 4);
}

TEST(Card, InsetsItsContentByItsPadding) {
    for (int padding : {0, 16}) {
        Card card(padding);
        auto* child = new QWidget;
        child->setFixedHeight(30);
        child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        card.add(child);
        card.resize(300, card.sizeHint().height());
        card.show();
        EXPECT_EQ(child->geometry(), QRect(padding, padding, 300 - 2 * padding, 30)) << padding;
        EXPECT_EQ(card.height(), 30 + 2 * padding) << padding;
    }
}

// A pane that paints the kit's surface and gives its scroll bars the same
// colour for their buttons, as the outline's table does: the thin handle
// still stands out from the track below it, in the light and the dark
// appearance alike.
TEST(ScrollBars, TheThinHandleStandsOutFromItsTrackInBothAppearances) {
    const Appearance before = currentAppearance();
    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        QScrollArea area;
        QPalette colours = area.palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            colours.setColor(role, Palette::surface());
        area.setPalette(colours);
        area.setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        content->setFixedSize(180, 1200);
        area.setWidget(content);
        area.resize(200, 300);
        ScrollBars::thin(area);
        area.show();
        QCoreApplication::processEvents();
        QScrollBar* bar = area.verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_LE(bar->width(), 9);
        const QImage shot = area.grab().toImage();
        // The handle is about a quarter of the track, at its top.
        const QRect place(bar->mapTo(&area, QPoint(0, 0)), bar->size());
        const QColor handle = shot.pixelColor(place.center().x(), place.top() + 20);
        const QColor track = shot.pixelColor(place.center().x(), place.bottom() - 20);
        EXPECT_GE(std::abs(handle.lightness() - track.lightness()), 40)
            << (dark ? "dark" : "light") << " handle " << handle.name().toStdString() << " track "
            << track.name().toStdString();
    }
    setCurrentAppearance(before);
}
