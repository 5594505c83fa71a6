// varnel-gallery: draws every kit component in each appearance and writes
// one PNG per component and appearance, for people to look at. Run under
// an X server (xvfb-run -a); QT_SCALE_FACTOR=2 gives the pictures at twice
// the pixels, named with "@2x".
//
//   varnel-gallery OUTPUT_FOLDER

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "Varnel/Design/AccessBanner.h"
#include "Varnel/Design/AdaptiveGrid.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Card.h"
#include "Varnel/Design/Chip.h"
#include "Varnel/Design/DropZone.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Map/MapTipView.h"
#include "VarnelCore/Live/LiveTree.h"

using namespace varnel;
using Role = VarnelButtonStyle::Role;

namespace {

// A page of specimens on the window background, each under a caption.
class Page : public QWidget {
public:
    // Only the width is fixed. The height is left open, and save() works it out from the layout
    // once the page is full.
    explicit Page(int width) : stack_(new QVBoxLayout(this)) {
        stack_->setContentsMargins(20, 20, 20, 20);
        stack_->setSpacing(8);
        setFixedWidth(width);
    }

    // Adds extra space above each caption but the first, so a caption sits closer to its own
    // specimen than to the one before.
    void caption(const QString& text) {
        if (stack_->count() > 0) stack_->addSpacing(8);
        stack_->addWidget(new KitText(text, Font::varnelCaption(), Palette::inkMuted));
    }
    // With no alignment the widget is stretched to the width of the page; with one it keeps its
    // own width.
    void add(QWidget* widget, Qt::Alignment alignment = {}) { stack_->addWidget(widget, 0, alignment); }
    void add(QLayout* layout) { stack_->addLayout(layout); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::surfaceWindow());
    }

private:
    // Owned by the widget as its layout, so it is not deleted here.
    QVBoxLayout* stack_;
};

// Returns a holder without a parent; adding it to a page's layout gives it one. The same goes for
// the widgets passed in, which the holder takes over.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (QWidget* widget : widgets) line->addWidget(widget, 0, Qt::AlignVCenter);
    // Takes up the space that is left, so the widgets stay together at the leading edge.
    line->addStretch(1);
    return holder;
}

// The colour is handed over uncalled. Calling it, as paintEvent does with surfaceWindow(), is what
// gives the value for the current appearance.
KitText* text(const QString& value, const QFont& font = Font::varnelBody(),
              const Palette::Color& color = Palette::ink) {
    return new KitText(value, font, color);
}

// Stores the address of the colour, so it must be one that outlives the meter, such as the
// Palette's own; a temporary would leave the pointer dangling.
MeterPart part(double fraction, const Palette::Color& color) { return {fraction, &color, false}; }
MeterPart hatched(double fraction) { return {fraction, &Palette::kindApps, true}; }

// A volume card as the start window will show one.
Card* volumeCard(const QString& name, const QString& figures, std::vector<MeterPart> parts) {
    auto* card = new Card(16);
    card->add(new Eyebrow(QStringLiteral("Startup disk")));
    card->add(text(name, Font::varnelHeadline()));
    card->add(new Meter(std::move(parts), 8));
    card->add(text(figures, Font::varnelCallout(), Palette::inkMuted));
    card->add(VarnelButtonStyle{Role::primary, true}.button(QStringLiteral("Scan"), {}));
    return card;
}

QWidget* cards() {
    auto* page = new Page(420);
    page->caption(QStringLiteral("Card, padding 16: eyebrow, headline, meter, callout, full-width button"));
    // The parts add up to 0.65, so about a third of the track stays empty.
    page->add(volumeCard(QStringLiteral("Debian"), QStringLiteral("312.4 GB used of 500.1 GB"),
                         {part(0.12, Palette::kindSystem), part(0.38, Palette::kindApps),
                          part(0.11, Palette::kindMedia), hatched(0.04)}));
    page->caption(QStringLiteral("Card, padding 0: content against the rounded edge"));
    auto* bare = new Card(0);
    bare->add(text(QStringLiteral("Content at the edge")));
    page->add(bare);
    return page;
}

QWidget* meters() {
    auto* page = new Page(420);
    // The caption of each specimen says what should be seen. Some fractions lie outside 0 to 1 on
    // purpose, to show how a meter draws them. The specimen with all the kinds adds up to 0.85,
    // which leaves 0.15 of the track bare.
    struct Specimen {
        const char* caption;
        std::vector<MeterPart> parts;
        int height;
    } specimens[] = {
        {"No parts: the track only", {}, 8},
        {"One part of 1: edge to edge", {part(1, Palette::kindApps)}, 8},
        {"Two halves, 1 apart", {part(0.5, Palette::kindApps), part(0.5, Palette::kindMedia)}, 8},
        {"Kinds, system, and hatched unaccounted space",
         {part(0.1, Palette::kindSystem), part(0.25, Palette::kindApps), part(0.15, Palette::kindMedia),
          part(0.1, Palette::kindDocuments), part(0.08, Palette::kindDeveloper), part(0.05, Palette::kindOther),
          hatched(0.12)},
         14},
        {"A part of -0.2 between two: the gaps still show",
         {part(0.3, Palette::kindApps), part(-0.2, Palette::kindMedia), part(0.3, Palette::kindDocuments)}, 14},
        {"A part of 1.5 pushes the rest out", {part(1.5, Palette::danger), part(0.3, Palette::kindApps)}, 8},
        {"A part of 0.0004 is drawn 0.08 wide", {part(0.0004, Palette::kindApps)}, 8},
        {"Hatched at height 20", {hatched(0.6)}, 20},
    };
    for (Specimen& specimen : specimens) {
        page->caption(QString::fromUtf8(specimen.caption));
        page->add(new Meter(specimen.parts, specimen.height));
    }
    return page;
}

QWidget* dots() {
    auto* page = new Page(420);
    page->caption(QStringLiteral("KindDot for raw kinds 0-6 (6 draws as system) and UnaccountedDot"));
    const char* names[] = {"Other", "Apps", "Media", "Documents", "Developer", "System", "Raw 6"};
    // The raw kind is also the index into names, so the list needs an entry for each value up to
    // the loop's last, the 6 included.
    for (int kind = 0; kind <= 6; ++kind)
        page->add(row({new KindDot(uint8_t(kind)), text(QString::fromUtf8(names[kind]), Font::varnelCallout())}, 6));
    page->add(row({new UnaccountedDot, text(QStringLiteral("Unaccounted"), Font::varnelCallout())}, 6));
    page->caption(QStringLiteral("Hatch, 120 × 30"));
    auto* hatch = new Hatch;
    hatch->setFixedSize(120, 30);
    page->add(hatch);
    return page;
}

QWidget* sections() {
    auto* page = new Page(420);
    // Builds a section with the given number of rows; 0 gives one with a title and nothing under
    // it.
    auto section = [](const QString& title, int rows) {
        auto* made = new GroupedSection(title);
        for (int i = 0; i < rows; ++i) {
            // Starts at kind 1, so three rows show the dots of Apps, Media and Documents.
            auto* line = row({new KindDot(uint8_t(i + 1)), text(QStringLiteral("Row %1").arg(i + 1))}, 8);
            // row() sets its margins to 0, so the padding of a section's row is put back here.
            line->layout()->setContentsMargins(10, 7, 10, 7);
            made->addRow(line);
        }
        return made;
    };
    page->add(section(QStringLiteral("Three rows"), 3));
    page->add(section(QStringLiteral("One row"), 1));
    page->add(section(QStringLiteral("No rows"), 0));
    page->add(section(QStringLiteral("A section title long enough that it needs more than two lines at this "
                                     "width, so the second line ends with an ellipsis and the rest is left out"),
                      1));
    return page;
}

QWidget* buttons() {
    auto* page = new Page(460);
    const std::pair<Role, const char*> roles[] = {
        {Role::primary, "Primary"}, {Role::plain, "Plain"}, {Role::danger, "Danger"}};
    for (auto [role, name] : roles) {
        page->caption(QStringLiteral("%1: enabled, pressed, disabled, disabled and pressed").arg(name));
        StyledButton* pressed = VarnelButtonStyle{role, false}.button(QStringLiteral("Pressed"), {});
        // Holds the pressed look without a mouse; nothing releases the button before the picture
        // is taken.
        pressed->setDown(true);
        StyledButton* disabled = VarnelButtonStyle{role, false}.button(QStringLiteral("Disabled"), {});
        disabled->setEnabled(false);
        StyledButton* both = VarnelButtonStyle{role, false}.button(QStringLiteral("Both"), {});
        // Disabled first and pressed second: Qt lifts a button when it is disabled, so the other
        // order would lose the pressed look.
        both->setEnabled(false);
        both->setDown(true);
        page->add(row({VarnelButtonStyle{role, false}.button(QString::fromUtf8(name), {}), pressed, disabled, both}));
    }
    page->caption(QStringLiteral("Keyboard focus (reached with Tab)"));
    // save() finds these two by their exact label and draws the focus rings only when there are
    // two of them. Changing the text here means changing it there.
    StyledButton* focused = VarnelButtonStyle{Role::plain, false}.button(QStringLiteral("Focused"), {});
    StyledButton* focusedPrimary = VarnelButtonStyle{Role::primary, false}.button(QStringLiteral("Focused"), {});
    page->add(row({focused, focusedPrimary}));
    page->caption(QStringLiteral("Full width in a 300 column"));
    auto* column = new QWidget;
    // The column sets the width, and the button, made to fill, stretches to all 300 of it.
    column->setFixedWidth(300);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(VarnelButtonStyle{Role::primary, true}.button(QStringLiteral("Scan Debian"), {}));
    page->add(column);
    page->caption(QStringLiteral("A label too long for a 160 button is cut to one line"));
    StyledButton* cut = VarnelButtonStyle{Role::plain, false}.button(
        QStringLiteral("Show in File Manager and keep going"), {});
    cut->setFixedWidth(160);
    // Aligned left so that the button keeps its 160 and starts at the page's edge.
    page->add(cut, Qt::AlignLeft);
    return page;
}

QWidget* banners() {
    auto* page = new Page(620);
    page->caption(QStringLiteral("Access banner"));
    page->add(new AccessBanner(QStringLiteral("Varnel cannot read every folder"),
                               QStringLiteral("Allow full disk access to count them."), {}));
    page->caption(QStringLiteral("A long detail wraps; the button stays at the trailing end"));
    page->add(new AccessBanner(
        QStringLiteral("Varnel cannot read every folder"),
        QStringLiteral("Without access to every folder, the scan skips the protected folders of each home folder, "
                       "and what it cannot read counts as unaccounted space. You can allow access later and "
                       "scan again."),
        {}));
    return page;
}

QWidget* dropZones() {
    auto* page = new Page(520);
    page->caption(QStringLiteral("Drop zone"));
    page->add(new DropZone);
    page->caption(QStringLiteral("Drop zone, 240 wide"));
    auto* narrow = new DropZone;
    narrow->setFixedWidth(240);
    page->add(narrow, Qt::AlignLeft);
    return page;
}

QWidget* chips() {
    auto* page = new Page(420);
    // Fills a chip's menu when the chip asks for it. The pictures show the chips closed, so one
    // entry is enough for them all.
    auto items = [](QMenu& menu) { menu.addAction(QStringLiteral("Apps")); };
    page->caption(QStringLiteral("Chips: off, on, off, on"));
    page->add(row({new Chip(QStringLiteral("Kind"), false, items), new Chip(QStringLiteral("Apps"), true, items),
                   new Chip(QStringLiteral("Older than a year"), false, items),
                   new Chip(QStringLiteral("Larger than 1 GB"), true, items)},
                  6));
    return page;
}

QWidget* grid(int width) {
    // Adds the page's two margins of 20, so the grid itself gets exactly the width named in the
    // caption.
    auto* page = new Page(width + 40);
    page->caption(QStringLiteral("Adaptive grid, minimum 240, spacing 12, %1 wide: %2 columns")
                      .arg(width)
                      .arg(AdaptiveGrid::columns(width, 240, 12)));
    auto* holder = new QWidget;
    // The 240 and 12 must match those in the caption's call to columns(). Three columns need 744
    // and four need 996, so 900 has room for three; two need 492, which just fits in 500.
    auto* layout = new AdaptiveGrid(240, 12, holder);
    const char* names[] = {"Debian", "Backup", "Photos", "Work", "Scratch"};
    const double used[] = {0.62, 0.91, 0.35, 0.2, 0.05};
    // Only a volume above 0.9 gets the danger colour, which here is Backup at 0.91.
    for (int i = 0; i < 5; ++i)
        layout->addWidget(volumeCard(QString::fromUtf8(names[i]), QStringLiteral("%1% used").arg(int(used[i] * 100)),
                                     {part(used[i], used[i] > 0.9 ? Palette::danger : Palette::kindApps)}));
    page->add(holder);
    return page;
}

// Sizes, shows and grabs a page, then gives it up for deletion: the caller hands over ownership
// and must not use the page afterwards. Returns whether the PNG was written.
bool save(QWidget* page, const QString& folder, const QString& name, const QString& appearance) {
    // The page is as tall as its content needs at its fixed width.
    page->layout()->activate();
    // The width was fixed by Page, and the height follows from how the text wraps at that width.
    // The layout is activated first, so that it counts all that was added.
    page->resize(page->width(), page->heightForWidth(page->width()));
    page->show();
    // A widget gets keyboard focus only in the active window, so without this the focus rings
    // could be missing.
    page->activateWindow();
    QApplication::processEvents();
    // Both "Focused" buttons of the button page show their focus ring.
    // Only one widget holds focus at a time, so the second is drawn focused
    // on its own and laid over the page.
    std::vector<StyledButton*> focusable;
    for (StyledButton* button : page->findChildren<StyledButton*>())
        if (button->text() == QStringLiteral("Focused")) focusable.push_back(button);
    QPixmap overlay;
    QPoint overlayAt;
    // Other pages have no buttons with this label, so they skip this block and leave overlay null.
    if (focusable.size() == 2) {
        // The second button is focused and grabbed alone, and its place on the page noted. Then
        // the focus moves to the first, so the grab of the page shows the first ring and the
        // overlay supplies the second. Events are processed after each change so that it takes
        // effect before the grab.
        focusable[1]->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        overlay = focusable[1]->grab();
        overlayAt = focusable[1]->mapTo(page, QPoint(0, 0));
        focusable[0]->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    QPixmap picture = page->grab();
    if (!overlay.isNull()) {
        QPainter painter(&picture);
        // The position is in the page's own units. Both pixmaps carry the screen's pixel ratio, so
        // the overlay covers the button at double scale as well.
        painter.drawPixmap(overlayAt, overlay);
    }
    // Any ratio above 1 gets this suffix, so pictures at the two scales can share a folder without
    // overwriting each other.
    const QString suffix = picture.devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2%3.png").arg(name, appearance, suffix));
    const bool written = picture.save(path);
    std::printf("%s %s\n", written ? "wrote" : "could not write", qPrintable(path));
    page->deleteLater();
    return written;
}

}  // namespace

// A running scan's tree, folders nested four deep under "home", so panes
// can show a path of crumbs with live names.
struct LiveFolders {
    std::shared_ptr<LiveTree> tree = std::make_shared<LiveTree>("home", "/home/ada", 0, 0);
    // The indexes of the nested folders, outermost first: chain[0] is Documents and chain[3] is
    // Spring.
    std::vector<uint32_t> chain;

    LiveFolders() {
        // Index 0 is the root, where the first report is recorded.
        uint32_t at = 0;
        for (const char* name : {"Documents", "Projects 2024 (archived)", "Quarterly reports", "Spring"}) {
            LiveReport report;
            const std::string text(name);
            report.addFolder(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            const std::string file = "notes.txt";
            report.addFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 1 << 20, 2);
            // Each report holds one folder, and the index that comes back is where the next report
            // goes. That is what nests the folders instead of placing them side by side.
            at = tree->record(at, report);
            chain.push_back(at);
        }
        LiveReport last;
        const std::string file = "summary.pdf";
        // 4 << 20 is 4,194,304 bytes, the 4.19 MB that the hover card for summary.pdf shows.
        last.addFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 4 << 20, 2);
        tree->record(at, last);
    }
};

// A map pane on a state zoomed `depth` folders deep, `width` wide.
MapPane* pane(QWidget* owner, int depth, int width, const QString& caption, const char* notice = nullptr) {
    // Made at the first call and kept until the program ends, so the panes of all appearances show
    // the same tree and no pane outlives it.
    static LiveFolders folders;
    // Owned by the page, not by the pane, which is only given a reference to it.
    auto* state = new MapState(owner);
    state->showLive(folders.tree);
    // Set before the zooming, so that the state has the folders it is asked to open.
    state->setSnapshot(std::make_shared<const LiveSnapshot>(folders.tree->snapshot(0, 0, 0)));
    // Opens one folder after another from the root, each inside the one before, which builds the
    // path of crumbs. depth may be at most 4, the length of chain.
    for (int i = 0; i < depth; ++i) state->zoom(folders.chain[size_t(i)]);
    auto* made = new MapPane(*state);
    made->setCaption(caption);
    if (notice) state->setNotice(std::string(notice));
    // 680 is the full inner width of a page of 720. The narrower 420 leaves the same four crumbs
    // too little room, so some are elided.
    made->setFixedSize(width, 200);
    return made;
}

QWidget* mapPanes() {
    auto* page = new Page(720);
    page->caption(QStringLiteral("Map pane at the root; the map's place stays empty until its view is put in"));
    page->add(pane(page, 0, 680, QStringLiteral("Double-click a folder to open it")));
    page->caption(QStringLiteral("Four folders deep"));
    page->add(pane(page, 4, 680, QStringLiteral("Double-click a folder to open it")));
    page->caption(QStringLiteral("Narrow: earlier crumbs elided first; a notice in place of the caption"));
    // Passes no caption, only a notice, so the text under test is the notice alone.
    page->add(pane(page, 4, 420, {}, "The selected items are no longer on disk."));
    return page;
}

QWidget* mapTips() {
    auto* page = new Page(520);
    page->caption(QStringLiteral("Hover card: a file, 380 at most"));
    auto* file = new MapTipView;
    // The card gets finished texts: name, figures and path. They are written out to agree with the
    // tree in LiveFolders, and nothing here looks them up.
    file->set({QStringLiteral("summary.pdf"), QStringLiteral("4.19 MB · Documents"),
               QStringLiteral("/home/ada/Documents/Projects 2024 (archived)/Quarterly reports/Spring/summary.pdf")},
              380, 180);
    page->add(file, Qt::AlignLeft);
    page->caption(QStringLiteral("Unaccounted space: no kind, no path"));
    auto* space = new MapTipView;
    // The path is left empty, which shows the card without its path line.
    space->set({QStringLiteral("Unaccounted"), QStringLiteral("12.4 GB"), {}}, 380, 180);
    page->add(space, Qt::AlignLeft);
    page->caption(QStringLiteral("Over a narrow map: 120 wide"));
    auto* narrow = new MapTipView;
    // The same kind of long path as on the first card, now held to 120 instead of 380, to show how
    // the text copes when there is little room.
    narrow->set({QStringLiteral("Smaller items"), QStringLiteral("880 KB · in Spring"),
                 QStringLiteral("/home/ada/Documents/Projects 2024 (archived)/Quarterly reports/Spring")},
                120, 120);
    page->add(narrow, Qt::AlignLeft);
    return page;
}

int main(int argc, char** argv) {
    // Comes before the count of arguments, since Qt removes the options it knows from argc.
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnel-gallery OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // The first flag is dark and the second is increased contrast, so the four rows cover each
    // combination. The name becomes part of the file name.
    const std::pair<Appearance, const char*> appearances[] = {
        {{false, false}, "light"}, {{true, false}, "dark"}, {{false, true}, "light-contrast"},
        {{true, true}, "dark-contrast"}};
    // Functions and not finished widgets, because each page is built anew after the appearance is
    // set. The grids are wrapped in lambdas as they need a width. Twelve pages in four appearances
    // make 48 pictures.
    const std::pair<const char*, std::function<QWidget*()>> pages[] = {
        {"card", cards},       {"meter", meters},        {"dots", dots},   {"section", sections},
        {"button", buttons},   {"banner", banners},      {"dropzone", dropZones}, {"chip", chips},
        {"grid-900", [] { return grid(900); }},          {"grid-500", [] { return grid(500); }},
        {"map-pane", mapPanes},                          {"map-tip", mapTips},
    };
    bool ok = true;
    for (const auto& [appearance, appearanceName] : appearances) {
        setCurrentAppearance(appearance);
        for (const auto& [name, make] : pages)
            ok = save(make(), folder, QString::fromUtf8(name), QString::fromUtf8(appearanceName)) && ok;
        QApplication::processEvents();
    }
    // One picture that could not be written is enough for a status of 1, though the others are
    // still made; 2 is kept for wrong arguments.
    return ok ? 0 : 1;
}
