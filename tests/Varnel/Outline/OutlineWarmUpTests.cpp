// The outline's warm-up: the cells' symbols rendered on a pool thread while
// the GUI thread paints cells from the same cache.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QThreadPool>

#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/OutlineGlyph.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Outline/OutlineWarmUp.h"

namespace outline_warm_up_tests {

using namespace varnel;

TEST(OutlineCellWarmUp, PreparesTheSymbolsOffTheGuiThread) {
    OutlineWarmUp::start();
    QStandardItemModel model(1, 1);
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("name"), OutlineColumnRole);
    OutlineCellContent name;
    name.text = QStringLiteral("Projects");
    name.glyph = OutlineCellContent::Glyph::folder;
    QImage image(120, OutlineCell::rowHeight, QImage::Format_ARGB32_Premultiplied);
    OutlineCell cell;
    for (uint8_t kind = 0; kind <= 5; ++kind) {
        name.iconColor = &Palette::kind(kind);
        model.setData(model.index(0, 0), QVariant::fromValue(name), OutlineCellRole);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        if (kind % 2 == 0) option.state |= QStyle::State_Selected;
        QPainter painter(&image);
        cell.paint(&painter, option, model.index(0, 0));
    }
    QThreadPool::globalInstance()->waitForDone();
    // Six kinds, folders on the accent, two documents in two colours; in
    // both appearances.
    EXPECT_GE(OutlineGlyph::cachedCount(), 2 * (6 + 1 + 4));
    const QImage folder = OutlineGlyph::image(OutlineGlyph::Shape::folderFill, Palette::kindApps(), 2);
    EXPECT_EQ(folder.size(), QSize(2 * OutlineGlyph::side, 2 * OutlineGlyph::side));
    EXPECT_EQ(folder.devicePixelRatio(), 2);
}

}  // namespace outline_warm_up_tests
