// The outline's cell painter, looked at in pixels: a tree view dressed by
// OutlineCell over a QStandardItemModel, rendered into images, and cells
// painted straight into images.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/OutlineGlyph.h"
#include "Varnel/Design/OutlineLabel.h"
#include "Varnel/Design/OutlineMeter.h"

// Everything of this file lives in its own namespace: test programs are
// built as a few large sources, where file-local names of neighbouring
// files would meet.
namespace outline_cell_tests {

using namespace varnel;

const double notANumber = std::numeric_limits<double>::quiet_NaN();

const QStringList columnIds = {"name", "size", "share", "kind", "items", "modified"};
// Content widths of the outline's columns plus the 12 between columns.
const int columnWidths[] = {240, 88, 124, 108, 72, 104};

// One row of the sample outline.
struct Sample {
    QString name;
    bool folder = true;
    uint8_t kind = 0;
    QString size, percent, kindName, items, modified;
    double share = 0;
};

QList<QStandardItem*> rowOf(const Sample& sample) {
    const Palette::Color& kindColor = Palette::kind(sample.kind);
    QList<QStandardItem*> items;
    const auto add = [&](const OutlineCellContent& content) {
        auto* item = new QStandardItem(content.text);
        item->setData(QVariant::fromValue(content), OutlineCellRole);
        item->setEditable(false);
        items.append(item);
    };
    OutlineCellContent name;
    name.text = sample.name;
    name.glyph = sample.folder ? OutlineCellContent::Glyph::folder : OutlineCellContent::Glyph::file;
    name.iconColor = sample.folder ? &kindColor : &Palette::inkMuted;
    add(name);
    OutlineCellContent size;
    size.text = sample.size;
    add(size);
    OutlineCellContent share;
    share.text = sample.percent;
    share.muted = true;
    share.fraction = sample.share;
    share.color = &kindColor;
    add(share);
    OutlineCellContent kind;
    kind.text = sample.kindName;
    kind.dot = &kindColor;
    add(kind);
    OutlineCellContent count;
    count.text = sample.items;
    add(count);
    OutlineCellContent modified;
    modified.text = sample.modified;
    modified.muted = true;
    add(modified);
    return items;
}

std::unique_ptr<QStandardItemModel> sampleModel(const QString& longName = QString()) {
    auto model = std::make_unique<QStandardItemModel>(0, int(columnIds.size()));
    const QStringList titles = {"Name", "Size", "Share of parent", "Kind", "Items", "Modified"};
    for (int column = 0; column < columnIds.size(); ++column) {
        model->setHeaderData(column, Qt::Horizontal, titles[column], Qt::DisplayRole);
        model->setHeaderData(column, Qt::Horizontal, columnIds[column], OutlineColumnRole);
        if (column == 1 || column == 4)
            model->setHeaderData(column, Qt::Horizontal, int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    }
    QList<QStandardItem*> root =
        rowOf({"Home", true, 3, "412.6 GB", "100.0%", "Mixed", "1.2M", "Today", 1.0});
    const Sample children[] = {
        {"Projects", true, 4, "188.2 GB", "45.6%", "Developer", "841,203", "Yesterday", 0.456},
        {"Movies", true, 2, "121.9 GB", "29.5%", "Media", "2,318", "3 Mar", 0.295},
        {"Library", true, 5, "61.4 GB", "14.9%", "System", "298,144", "Today", 0.149},
        {longName.isEmpty() ? QStringLiteral("archive-2019.tar.zst") : longName, false, 0, "9.8 GB", "2.4%",
         "Other", "", "12 Jan 2021", 0.024},
        {"Documents", true, 3, "4.1 GB", "1.0%", "Documents", "12,007", "28 Nov", 0.0099},
        {"Empty", true, 0, "Zero KB", "0.0%", "Other", "0", "—", 0.0},
    };
    for (const Sample& child : children) root.first()->appendRow(rowOf(child));
    // "Projects" holds a folder of its own, so its row has a disclosure
    // chevron (it stays collapsed).
    root.first()->child(0)->appendRow(rowOf({"src", true, 4, "90.1 GB", "47.9%", "Developer", "12", "Today", 0.479}));
    model->appendRow(root);
    return model;
}

// A dressed tree view of the sample outline on a pane of the surface
// colour, shown (offscreen) with its top row expanded.
struct SampleTable {
    std::unique_ptr<QStandardItemModel> model;
    QWidget pane;
    QTreeView& view;

    explicit SampleTable(const QString& longName = QString())
        : model(sampleModel(longName)), view(*new QTreeView(&pane)) {
        pane.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&pane);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(&view);
        view.setModel(model.get());
        OutlineCell::dress(&view);
        view.setIndentation(14);
        view.setUniformRowHeights(true);
        // The columns end short of the viewport's edge; rows run on to it.
        view.header()->setStretchLastSection(false);
        int total = 0;
        for (int column = 0; column < columnIds.size(); ++column) {
            view.header()->resizeSection(column, columnWidths[column]);
            total += columnWidths[column];
        }
        pane.resize(total + 40, 26 * 9 + view.header()->sizeHint().height());
        view.expand(model->index(0, 0));

        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }

    QModelIndex row(int child, int column = 0) const {
        const QModelIndex root = model->index(0, 0);
        return child < 0 ? model->index(0, column) : model->index(child, column, root);
    }

    void select(int child) {
        view.selectionModel()->select(row(child), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // The viewport over `background`, as the pane's surface under it.
    QImage render(const QColor& background) {
        QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        view.viewport()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // The whole pane as the screen shows it, in the current appearance.
    QPixmap picture() {
        QPalette palette = pane.palette();
        palette.setColor(QPalette::Window, Palette::surface());
        pane.setPalette(palette);
        return pane.grab();
    }
};

// Each of r, g, b within `tolerance`.
bool near(QRgb a, const QColor& b, int tolerance) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The pixel of `area` that differs most from `background`: in text, a
// fully covered pixel, that is the text's own colour.
QRgb extremePixel(const QImage& image, const QRect& area, QRgb background) {
    QRgb extreme = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (distance(pixel, background) > distance(extreme, background)) extreme = pixel;
        }
    return extreme;
}

// `color` (maybe translucent) as it shows over `background`.
QRgb over(const QColor& color, const QColor& background) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(background);
    QPainter painter(&pixel);
    painter.fillRect(QRect(0, 0, 1, 1), color);
    painter.end();
    return pixel.pixel(0, 0);
}

// Bounding box of the pixels of `area` that are not `background`.
QRect inked(const QImage& image, const QRect& area, QRgb background) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(image.pixel(x, y), background) > 6) box |= QRect(x, y, 1, 1);
    return box;
}

// One cell of column `id` painted straight into an image `rect.right() + 1`
// wide, over the pane's surface.
QImage paintCell(const QString& id, const OutlineCellContent& content, const QRect& rect, bool selected,
                 Qt::LayoutDirection direction = Qt::LeftToRight) {
    QStandardItemModel model(1, 1);
    model.setHeaderData(0, Qt::Horizontal, id, OutlineColumnRole);
    model.setData(model.index(0, 0), QVariant::fromValue(content), OutlineCellRole);
    QImage image(rect.right() + 1, rect.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Palette::surface());
    QStyleOptionViewItem option;
    option.rect = rect;
    option.direction = direction;
    option.state = QStyle::State_Enabled;
    if (selected) option.state |= QStyle::State_Selected;
    OutlineCell cell;
    QPainter painter(&image);
    cell.paint(&painter, option, model.index(0, 0));
    return image;
}

// Sets the appearance for one scope and puts the previous one back.
struct AppearanceScope {
    Appearance previous = currentAppearance();
    explicit AppearanceScope(Appearance appearance) { setCurrentAppearance(appearance); }
    ~AppearanceScope() { setCurrentAppearance(previous); }
};


// A selected row is one accent rectangle from the view's left edge (the
// indentation and disclosure area) through every column to the end of the
// row, its texts and icon in onVarnel, whether the window is active or not
// and in either appearance. Deselected, the texts return to ink and
// inkMuted and the folder icon to its kind colour.
TEST(OutlineCellPainting, SelectedRowsAreAccentEdgeToEdgeAndDeselectedRowsGetTheirColoursBack) {
    SampleTable table;
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    const int projects = 0;  // "Projects", a developer folder, second visual row
    for (const bool dark : {false, true}) {
        AppearanceScope scope({dark, false});
        const QColor surface = Palette::surface(), accent = Palette::varnel(), onAccent = Palette::onVarnel();
        for (const bool active : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 window").arg(dark ? "dark" : "light", active ? "active" : "inactive")
                             .toStdString());
            QWidget* front = active ? &table.pane : &elsewhere;
            front->show();
            front->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(front));
            ASSERT_EQ(table.view.isActiveWindow(), active);

            table.select(projects);
            QImage image = table.render(surface);
            const QRect nameCell = table.view.visualRect(table.row(projects, 0));
            const QRect lastCell = table.view.visualRect(table.row(projects, int(columnIds.size()) - 1));
            const int top = nameCell.top(), bottom = nameCell.bottom(), middle = nameCell.center().y();
            ASSERT_EQ(nameCell.height(), OutlineCell::rowHeight);
            ASSERT_GT(nameCell.left(), 14);  // the indentation lies left of the cell

            // Accent from x 0 to the row's end along its top and bottom
            // lines, with no seam where columns meet, and down the whole
            // height at the left edge, in the indentation and in the gaps
            // between columns; the rows around keep theirs.
            ASSERT_LT(lastCell.right() + 20, image.width());
            for (int x = 0; x < image.width(); ++x) {
                ASSERT_EQ(QColor(image.pixel(x, top)), accent) << "x " << x;
                ASSERT_EQ(QColor(image.pixel(x, bottom)), accent) << "x " << x;
            }
            std::vector<int> columns = {0, nameCell.left() - 1};
            for (int column = 1; column < columnIds.size(); ++column) {
                const QRect cell = table.view.visualRect(table.row(projects, column));
                columns.insert(columns.end(), {cell.left() - 1, cell.left(), cell.left() + 2});
            }
            columns.insert(columns.end(), {lastCell.right(), lastCell.right() + 1, image.width() - 1});
            for (const int x : columns)
                for (int y = top; y <= bottom; ++y) ASSERT_EQ(QColor(image.pixel(x, y)), accent) << x << "," << y;
            EXPECT_NE(QColor(image.pixel(2, top - 1)), accent);
            EXPECT_NE(QColor(image.pixel(2, bottom + 1)), accent);

            const QRect nameLabel(nameCell.left() + OutlineCell::padding + 23, top, 60, nameCell.height());
            EXPECT_TRUE(near(extremePixel(image, nameLabel, accent.rgb()), onAccent, 24));
            const QRect modifiedCell = table.view.visualRect(table.row(projects, 5));
            EXPECT_TRUE(near(extremePixel(image, modifiedCell, accent.rgb()), onAccent, 24));  // muted too
            const QPoint iconCentre(nameCell.left() + OutlineCell::padding + 9, middle);
            EXPECT_TRUE(near(image.pixel(iconCentre), onAccent, 8));
            // The disclosure chevron is drawn in onVarnel too.
            const QRect disclosure(nameCell.left() - 14, top, 14, nameCell.height());
            const QRgb chevron = extremePixel(image, disclosure, accent.rgb());
            EXPECT_GT(distance(chevron, accent.rgb()), 150);
            EXPECT_LT(distance(chevron, onAccent.rgb()), distance(chevron, accent.rgb()));

            table.view.clearSelection();
            image = table.render(surface);
            EXPECT_NE(QColor(image.pixel(2, middle)), accent);
            EXPECT_NE(QColor(image.pixel(lastCell.right(), middle)), accent);
            const QRgb band = image.pixel(2, middle);
            EXPECT_TRUE(near(extremePixel(image, nameLabel, band), Palette::ink(), 24));
            EXPECT_TRUE(near(extremePixel(image, modifiedCell.adjusted(1, 0, -1, 0), band), Palette::inkMuted(), 24));
            EXPECT_TRUE(near(image.pixel(iconCentre), Palette::kindDeveloper(), 8));
            const QRgb mutedChevron = extremePixel(image, disclosure, band);
            EXPECT_LT(distance(mutedChevron, Palette::inkMuted().rgb()), distance(mutedChevron, band));
        }
    }
}

// Rows lie on the pane's own surface: nothing is filled under them or
// below the last row, every other row is a faint band, and there is no
// frame.
TEST(OutlineCellPainting, TheTableIsClearWithFaintAlternateRows) {
    SampleTable table;
    for (const bool dark : {false, true}) {
        AppearanceScope scope({dark, false});
        const QColor surface = Palette::surface();
        const QImage image = table.render(surface);
        EXPECT_EQ(table.view.frameShape(), QFrame::NoFrame);
        const QRect first = table.view.visualRect(table.row(-1));   // row 0: plain
        const QRect second = table.view.visualRect(table.row(0));   // row 1: band
        const QRect last = table.view.visualRect(table.row(5));
        const QRgb plain = image.pixel(2, first.center().y());
        const QRgb band = image.pixel(2, second.center().y());
        EXPECT_EQ(plain, surface.rgb());
        EXPECT_NE(band, surface.rgb());
        EXPECT_LE(distance(band, surface.rgb()), 3 * 12) << "the band is faint";
        // The band runs through the columns, past the disclosure area.
        EXPECT_EQ(image.pixel(table.view.visualRect(table.row(0, 3)).right() - 1, second.center().y()), band);
        EXPECT_EQ(image.pixel(image.width() - 1, second.center().y()), band) << "and on past the last column";
        ASSERT_LT(last.bottom() + 4, image.height());
        EXPECT_EQ(image.pixel(2, last.bottom() + 4), surface.rgb());
        EXPECT_EQ(image.pixel(image.width() - 1, last.bottom() + 4), surface.rgb());
    }
}

TEST(OutlineCellMeter, FillIsTheClampedShareOfTheBar) {
    struct Case {
        double fraction;
        qreal filled;
    } cases[] = {{0, 0}, {0.5, 65}, {1, 130}, {1.5, 130}, {-0.2, 0}, {notANumber, 0},
                 {std::numeric_limits<double>::infinity(), 130}, {0.001, 0.13}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(OutlineMeter::filledWidth(130, c.fraction), c.filled) << c.fraction;
    EXPECT_EQ(OutlineMeter::filledWidth(0, 0.5), 0);
    EXPECT_EQ(OutlineMeter::filledWidth(-4, 0.5), 0);
}

// The bar of a "share" cell 200 wide: 6 padding, a bar of 200 - 12 - 52 - 6
// = 130, 6 apart from a 52-wide percent; 6 high, centred. Counted along its
// middle line: the fill covers the share, the track the rest, and nothing
// is drawn past the track's end.
TEST(OutlineCellMeter, ShareBarsFillTheirShareAndNeverLeaveTheTrack) {
    const QRect rect(0, 0, 200, OutlineCell::rowHeight);
    const int barLeft = 6, barWidth = 130, barTop = 10;
    struct Case {
        double fraction;
        int filled;
    } cases[] = {{0, 0}, {0.5, 65}, {1.5, 130}, {notANumber, 0}, {-3, 0}};
    for (const bool selected : {false, true}) {
        const QColor base = selected ? Palette::varnel() : Palette::surface();
        QColor trackColor = selected ? QColor(Qt::white) : Palette::control();
        if (selected) trackColor.setAlphaF(0.28f);
        const QRgb track = over(trackColor, base);
        const QColor fill = selected ? Palette::onVarnel() : Palette::kindMedia();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "fraction " << c.fraction << (selected ? ", selected" : ""));
            OutlineCellContent content;
            content.fraction = c.fraction;
            content.color = &Palette::kindMedia;
            content.text = QStringLiteral("50.0%");
            const QImage image = paintCell("share", content, rect, selected);
            int filled = 0, tracked = 0;
            for (int x = barLeft; x < barLeft + barWidth; ++x) {
                const QRgb pixel = image.pixel(x, barTop + 3);
                if (near(pixel, fill, 6)) ++filled;
                if (distance(pixel, track) <= 6) ++tracked;
            }
            EXPECT_NEAR(filled, c.filled, 2);
            EXPECT_NEAR(tracked, barWidth - c.filled, 2);
            // Above, below and past the bar lies the cell's background.
            for (int x = 0; x < 200 - 6 - 52; ++x) {
                const bool inBar = x >= barLeft && x < barLeft + barWidth;
                for (int y = 0; y < OutlineCell::rowHeight; ++y) {
                    if (!inBar || y < barTop || y >= barTop + 6) {
                        ASSERT_EQ(image.pixel(x, y), base.rgb()) << x << "," << y;
                    }
                }
            }
            // The percent sits in the last 52 before the padding.
            const QRect percent = inked(image, QRect(136, 0, 64, OutlineCell::rowHeight), base.rgb());
            EXPECT_GE(percent.left(), 200 - 6 - 52);
            EXPECT_LE(percent.right(), 200 - 6 - 1);
            EXPECT_GE(percent.right(), 200 - 6 - 3) << "right-aligned";
        }
    }
}

// Where the leading views of "kind" and "name" cells sit: the dot a 10 x 10
// box at the cell's leading edge, its label 16 from that edge; the symbol
// within an 18-wide box there, the label 23 from the edge. Right to left
// mirrors both.
TEST(OutlineCellLayout, KindDotsAndSymbolsSitAtTheLeadingEdge) {
    const QRect rect(40, 0, 200, OutlineCell::rowHeight);
    const int leading = rect.left() + OutlineCell::padding, trailing = rect.right() - OutlineCell::padding;
    const QRgb surface = Palette::surface().rgb();

    OutlineCellContent kind;
    kind.text = QStringLiteral("Media");
    kind.dot = &Palette::kindMedia;
    QImage image = paintCell("kind", kind, rect, false);
    EXPECT_EQ(inked(image, QRect(rect.left(), 0, 6 + 14, rect.height()), surface), QRect(leading, 8, 10, 10));
    EXPECT_EQ(QColor(image.pixel(leading + 5, 13)), Palette::kindMedia());
    int labelLeft = inked(image, QRect(leading + 11, 0, 60, rect.height()), surface).left();
    EXPECT_GE(labelLeft, leading + 16);
    EXPECT_LE(labelLeft, leading + 16 + 2);

    image = paintCell("kind", kind, rect, false, Qt::RightToLeft);
    EXPECT_EQ(inked(image, QRect(trailing - 13, 0, 14 + 6, rect.height()), surface),
              QRect(trailing - 9, 8, 10, 10));

    OutlineCellContent name;
    name.text = QStringLiteral("Library");
    name.glyph = OutlineCellContent::Glyph::folder;
    name.iconColor = &Palette::kindApps;
    image = paintCell("name", name, rect, false);
    const QRect symbol = inked(image, QRect(rect.left(), 0, 6 + 20, rect.height()), surface);
    EXPECT_GE(symbol.left(), leading);
    EXPECT_LE(symbol.right(), leading + 17);
    EXPECT_GE(symbol.width(), 12);
    EXPECT_EQ(QColor(image.pixel(symbol.center())), Palette::kindApps());
    labelLeft = inked(image, QRect(leading + 19, 0, 60, rect.height()), surface).left();
    EXPECT_GE(labelLeft, leading + 23);
    EXPECT_LE(labelLeft, leading + 23 + 2);

    name.glyph = OutlineCellContent::Glyph::file;
    name.iconColor = &Palette::inkMuted;
    image = paintCell("name", name, rect, false);
    EXPECT_TRUE(near(extremePixel(image, QRect(leading, 0, 18, rect.height()), surface), Palette::inkMuted(), 24));

    // An identifier without a layout of its own: the label alone, at the edge.
    OutlineCellContent status;
    status.text = QStringLiteral("Waiting");
    status.dot = &Palette::kindMedia;
    image = paintCell("status", status, rect, false);
    labelLeft = inked(image, QRect(rect.left(), 0, 60, rect.height()), surface).left();
    EXPECT_GE(labelLeft, leading);
    EXPECT_LE(labelLeft, leading + 2);
}

// Long names are shortened in the middle and keep both ends; what fits is
// left alone; nothing is drawn into the trailing padding.
TEST(OutlineCellLayout, LongNamesKeepBothEnds) {
    const QString longName =
        QStringLiteral("Beginning of a rather long folder name that goes on and on until it ends.tar.zst");
    const QFont& font = Font::varnelBody();
    const QString shown = OutlineLabel::fitted(longName, font, 150, false);
    EXPECT_NE(shown, longName);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Beg"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".zst"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(OutlineLabel::width(shown, font, false), 150);
    EXPECT_EQ(OutlineLabel::fitted(QStringLiteral("Library"), font, 150, false), QStringLiteral("Library"));

    OutlineCellContent name;
    name.text = longName;
    name.glyph = OutlineCellContent::Glyph::file;
    const QRect rect(0, 0, 180, OutlineCell::rowHeight);
    const QImage image = paintCell("name", name, rect, false);
    const QRect text = inked(image, QRect(6 + 23, 0, 180 - 6 - 23, rect.height()), Palette::surface().rgb());
    EXPECT_LE(text.right(), 180 - 6 - 1);
    EXPECT_GE(text.right(), 180 - 6 - 24) << "the shortened name runs to the cell's end";
}

// Sizes, counts and percents line up on their digits: every digit takes the
// same advance, in the cells' fonts and in any installed font whose own
// digits differ in width.
TEST(OutlineCellLayout, FiguresUseTabularDigits) {
    std::vector<QFont> fonts = {Font::varnelBody(), Font::varnelCallout()};
    for (const QString& family : QFontDatabase::families()) {
        QFont candidate(family);
        candidate.setPixelSize(13);
        const QFontMetricsF metrics(candidate);
        if (std::abs(metrics.horizontalAdvance(QLatin1Char('1')) - metrics.horizontalAdvance(QLatin1Char('8'))) >
            0.5) {
            fonts.push_back(candidate);
            break;
        }
    }
    for (const QFont& font : fonts) {
        SCOPED_TRACE(font.family().toStdString());
        const qreal ones = OutlineLabel::width(QStringLiteral("111.1 GB"), font, true);
        EXPECT_DOUBLE_EQ(OutlineLabel::width(QStringLiteral("888.8 GB"), font, true), ones);
        EXPECT_DOUBLE_EQ(OutlineLabel::width(QStringLiteral("101,710"), font, true),
                         OutlineLabel::width(QStringLiteral("999,999"), font, true));
    }
}

// The layout behind tabular digits, for a font whose digits differ: each
// digit takes the slot, other characters their own advance.
TEST(OutlineCellLayout, DigitsTakeEqualSlotsWhateverTheirOwnWidth) {
    // A made-up font: "1" 3 wide, other digits 7, every other character 4.
    const auto advance = [](const QString& part) {
        qreal total = 0;
        for (const QChar c : part) total += c == QLatin1Char('1') ? 3 : c.isDigit() ? 7 : 4;
        return total;
    };
    const std::vector<OutlineLabel::LabelRun> runs = OutlineLabel::tabularRuns(QStringLiteral("11.8 GB"), 7, advance);
    const OutlineLabel::LabelRun expected[] = {{0, 1, 0, 7}, {1, 1, 7, 7}, {2, 1, 14, 4}, {3, 1, 18, 7}, {4, 3, 25, 12}};
    ASSERT_EQ(runs.size(), std::size(expected));
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].start, expected[i].start) << i;
        EXPECT_EQ(runs[i].length, expected[i].length) << i;
        EXPECT_EQ(runs[i].x, expected[i].x) << i;
        EXPECT_EQ(runs[i].width, expected[i].width) << i;
    }
    const auto end = [&](const QString& text) {
        const auto laid = OutlineLabel::tabularRuns(text, 7, advance);
        return laid.back().x + laid.back().width;
    };
    EXPECT_EQ(end(QStringLiteral("111.1 GB")), end(QStringLiteral("888.8 GB")));
    EXPECT_EQ(end(QStringLiteral("111.1 GB")), 4 * 7 + 4 * 4);
    EXPECT_TRUE(OutlineLabel::tabularRuns(QString(), 7, advance).empty());
}

// Pictures of the dressed outline for people to look at: written only when
// VARNEL_CELL_SHOTS names a folder (run under QT_SCALE_FACTOR=2 for the
// "@2x" ones). Each picture must at least show its selected row.
TEST(OutlineCellGallery, DrawsTheSampleOutlineInBothAppearances) {
    const QString folder = qEnvironmentVariable("VARNEL_CELL_SHOTS");
    SampleTable table(QStringLiteral("A very long file name that will not fit in its column - final version (2).mov"));
    table.select(0);
    for (const bool dark : {false, true}) {
        AppearanceScope scope({dark, false});
        const QPixmap picture = table.picture();
        const QImage image = picture.toImage();
        const QRect row = table.view.visualRect(table.row(0));
        const QPoint at = table.view.viewport()->mapTo(&table.pane, QPoint(2, row.center().y()));
        EXPECT_EQ(QColor(image.pixel(at * picture.devicePixelRatio())), Palette::varnel());
        if (!folder.isEmpty()) {
            const QString scale = picture.devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
            picture.save(QDir(folder).filePath(QStringLiteral("cells-%1%2.png").arg(dark ? "dark" : "light", scale)));
        }
    }
}

}  // namespace outline_cell_tests
