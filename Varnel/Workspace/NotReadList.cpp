#include "Varnel/Workspace/NotReadList.h"

#include <algorithm>
#include <map>

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Palette.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

namespace {

// A folder row keeps its node here; group rows hold none.
constexpr int nodeRole = Qt::UserRole + 1;

}  // namespace

std::vector<NotReadGroup> notReadGroups(const ScanIndex& index, uint32_t user) {
    std::vector<NotReadGroup> groups;
    std::map<QString, size_t> at;
    const auto owner = index.owner();
    for (const Unreadable& record : index.unreadable()) {
        const bool known = record.node && *record.node < index.count();
        const bool yours = known && owner[*record.node] == user;
        const QString reason = Formats::notReadReason(record.code, yours);
        auto [found, added] = at.emplace(reason, groups.size());
        if (added) groups.push_back({reason, {}});
        groups[found->second].rows.push_back(
            {Formats::display(index.firmlinks().displayPath(record.path)), known ? record.node : std::nullopt});
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const NotReadGroup& a, const NotReadGroup& b) { return a.rows.size() > b.rows.size(); });
    return groups;
}

QString notReadGroupTitle(const NotReadGroup& group, const QLocale& locale) {
    const qlonglong count = qlonglong(group.rows.size());
    return group.reason + QStringLiteral(" \u00B7 ") +
           (count == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(locale.toString(count)));
}

QRect notReadPlace(QSize wanted, QPoint anchor, const QRect& bounds, int margin, QSize least) {
    const QRect inside = bounds.adjusted(margin, margin, -margin, -margin);
    const int width = std::max(least.width(), std::min(wanted.width(), inside.width()));
    const int height = std::max(least.height(), std::min(wanted.height(), inside.height()));
    // Where it was asked for, moved left and up as far as it must to stay
    // inside; the top left corner wins when nothing makes it fit.
    const int x = std::max(inside.left(), std::min(anchor.x(), inside.right() + 1 - width));
    const int y = std::max(inside.top(), std::min(anchor.y(), inside.bottom() + 1 - height));
    return {x, y, width, height};
}

NotReadList::NotReadList(std::vector<NotReadGroup> groups, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("folders not read"));
    setAccessibleName(QStringLiteral("Folders not read"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    rows_ = new QTreeWidget(this);
    rows_->setObjectName(QStringLiteral("folders not read list"));
    rows_->setAccessibleName(QStringLiteral("Folders not read"));
    rows_->setColumnCount(1);
    rows_->setHeaderHidden(true);
    rows_->setRootIsDecorated(false);
    rows_->setItemsExpandable(false);
    rows_->setUniformRowHeights(true);
    rows_->setTextElideMode(Qt::ElideMiddle);
    rows_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    rows_->setFrameShape(QFrame::NoFrame);
    rows_->setFont(Font::varnelBody());
    layout->addWidget(rows_);

    QFont heading = Font::varnelHeadline();
    for (const NotReadGroup& group : groups) {
        auto* head = new QTreeWidgetItem(rows_, {notReadGroupTitle(group)});
        head->setFont(0, heading);
        head->setFlags(Qt::ItemIsEnabled);
        for (const NotReadGroup::Row& row : group.rows) {
            auto* item = new QTreeWidgetItem(head, {row.path});
            item->setToolTip(0, row.path);
            item->setFont(0, Font::varnelPath());
            if (row.node) {
                item->setData(0, nodeRole, QVariant::fromValue(*row.node));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            } else {
                item->setFlags(Qt::ItemIsSelectable);
            }
        }
    }
    rows_->expandAll();
    connect(rows_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { choose(item); });
    connect(rows_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { choose(item); });
}

void NotReadList::open(QPoint anchor, const QRect& bounds) {
    // The window's colours, light or dark, as its dialogs have them.
    setPalette(dialogPalette(currentAppearance()));
    // As wide as the longest path and as tall as every row would like; the
    // bounds cut both, and the rows scroll.
    const QFontMetrics paths(Font::varnelPath());
    const QFontMetrics headings(Font::varnelHeadline());
    int widest = 0, height = 0;
    for (int i = 0; i < rows_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* head = rows_->topLevelItem(i);
        widest = std::max(widest, headings.horizontalAdvance(head->text(0)));
        height += rows_->sizeHintForRow(0) + 4;
        for (int j = 0; j < head->childCount(); ++j) {
            widest = std::max(widest, paths.horizontalAdvance(head->child(j)->text(0)));
            height += std::max(paths.height(), rows_->sizeHintForRow(0)) + 2;
        }
    }
    const int chrome = 2 + 2 * rows_->frameWidth();
    // Past a width where whole paths no longer help, the middle of each
    // is elided, and its tip shows it whole; past a height where the
    // list would hide the window, the rows scroll.
    const QSize wanted(std::min(widest + 2 * rows_->indentation() + 40 + chrome, 880),
                       std::min(height + chrome, 560));
    const QRect place = notReadPlace(wanted, anchor, bounds, 8, QSize(160, 80));
    setGeometry(place);
    show();
    rows_->setFocus(Qt::PopupFocusReason);
    // The keyboard starts on the first folder it can choose.
    for (QTreeWidgetItemIterator it(rows_); *it; ++it) {
        if ((*it)->flags() & Qt::ItemIsSelectable && (*it)->flags() & Qt::ItemIsEnabled) {
            rows_->setCurrentItem(*it);
            break;
        }
    }
}

void NotReadList::paintEvent(QPaintEvent*) {
    // A surface with a hairline round it, light or dark.
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surface());
    painter.setPen(Palette::hairline());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void NotReadList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void NotReadList::choose(QTreeWidgetItem* item) {
    if (!item) return;
    const QVariant node = item->data(0, nodeRole);
    if (done_ || !node.isValid() || !(item->flags() & Qt::ItemIsEnabled)) return;
    // A click may also activate the row: one choice.
    done_ = true;
    const uint32_t chosenNode = node.value<uint32_t>();
    close();
    Q_EMIT chosen(chosenNode);
}

}  // namespace varnel
