/*
 * Builds a pane that lists apps not opened within a chosen span, with a footer to reveal the
 * selected ones or ask for their move to the Trash. The span and the list live in the find model
 * and the selection in the map, so the pane follows their signals and keeps only its widgets and
 * two flags of its own. A new list or span goes through `showList`, which swaps between a message
 * and the table; a new selection or flag needs only `showFooter`. Both buttons send what `chosen`
 * returns at the moment of the click, and the pane deletes nothing itself.
 */
#include "Varnel/Find/UnusedAppsPane.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Varnel/Design/Chip.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Find/FindPaneParts.h"
#include "Varnel/Find/FindTexts.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"

namespace varnel {

namespace {

// The 1-point line between the list and its footer.
class FooterLine final : public QWidget {
public:
    explicit FooterLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::separator()); }
};

}  // namespace

UnusedAppsPane::UnusedAppsPane(FindModel& find, MapState& map, std::function<FoundTable*()> makeTable,
                               QWidget* parent)
    : QWidget(parent), find_(find), map_(map), makeTable_(std::move(makeTable)) {
    setObjectName(QStringLiteral("unused apps pane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* header =
        find_pane::titledHeader(FindTexts::unusedTitle, FindTexts::unusedNote, QStringLiteral("unused heading"), this);
    std::vector<find_pane::Choice<UnusedSpan>> spans;
    for (UnusedSpan span : {UnusedSpan::threeMonths, UnusedSpan::sixMonths, UnusedSpan::year})
        spans.push_back({FindTexts::spanLabel(span), span});
    // A pick goes only to the model; the chip's title changes when the model answers with
    // `unusedSpanChanged`. The title stays empty until the end of the constructor.
    spanChip_ = new Chip(QString(), false,
                         find_pane::choices<UnusedSpan>(
                             QStringLiteral("Not opened in"), std::move(spans), [this] { return find_.unusedSpan(); },
                             [this](UnusedSpan span) { find_.setUnusedSpan(span); }),
                         this);
    spanChip_->setObjectName(QStringLiteral("unused span"));
    header->addWidget(spanChip_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    content_ = new QStackedWidget(this);
    QWidget* empty = find_pane::centred(message_, content_);
    message_->setObjectName(QStringLiteral("unused empty"));
    // The first page added gets index 0, which `showList` relies on to bring up the message.
    content_->addWidget(empty);
    listed_ = new QWidget(content_);
    auto* list = new QVBoxLayout(listed_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // The table is not here yet: `showList` later inserts it at position 0, above this line.
    list->addWidget(new FooterLine(listed_));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 10, 12, 10);
    footer->setSpacing(8);
    QFont bold = Font::varnelBody();
    bold.setWeight(QFont::DemiBold);
    summary_ = new KitText(QString(), bold, Palette::ink, 1, Qt::AlignLeft, listed_);
    summary_->setObjectName(QStringLiteral("unused summary"));
    footer->addWidget(summary_, 1, Qt::AlignVCenter);
    footer->addSpacing(8);
    const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};
    reveal_ = plain.button(FindTexts::revealApps, [this] { Q_EMIT revealRequested(chosen()); }, listed_);
    reveal_->setObjectName(QStringLiteral("unused reveal"));
    footer->addWidget(reveal_, 0, Qt::AlignVCenter);
    trash_ = plain.button(
        FindTexts::trashApps, [this] { Q_EMIT deleteRequested(DeleteAction::moveToTrash, chosen()); }, listed_);
    trash_->setObjectName(QStringLiteral("unused move to trash"));
    footer->addWidget(trash_, 0, Qt::AlignVCenter);
    list->addLayout(footer);
    content_->addWidget(listed_);
    column->addWidget(content_, 1);

    connect(&find_, &FindModel::unusedAppsChanged, this, &UnusedAppsPane::showList);
    connect(&find_, &FindModel::unusedSpanChanged, this, [this] {
        spanChip_->setTitle(FindTexts::spanChipTitle(find_.unusedSpan()));
        showList();
    });
    connect(&map_.selectionModel(), &MapSelection::selectedChanged, this, &UnusedAppsPane::showFooter);
    spanChip_->setTitle(FindTexts::spanChipTitle(find_.unusedSpan()));
    // Comes last because it uses the stack, the message and the footer's widgets built above.
    showList();
}

void UnusedAppsPane::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    showFooter();
}

void UnusedAppsPane::setReadOnly(bool readOnly) {
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    showFooter();
}

// Null while the message shows, even when a table from an earlier list still exists behind it.
FoundTable* UnusedAppsPane::table() const { return content_->currentWidget() == listed_ ? table_ : nullptr; }

QString UnusedAppsPane::message() const {
    return content_->currentWidget() == listed_ ? QString() : message_->text();
}

QString UnusedAppsPane::summary() const { return summary_->text(); }

void UnusedAppsPane::showList() {
    const auto& list = find_.unusedApps();
    // No list at all means the apps are still being read; a list without rows means none matched
    // the span. Either way the table keeps its old rows, out of sight.
    if (!list || list->rows.empty()) {
        message_->setText(list ? FindTexts::noUnusedApps(find_.unusedSpan()) : FindTexts::readingApps);
        content_->setCurrentIndex(0);
        return;
    }
    // The table is made once, for the first list that has rows, and reused afterwards. Its stretch
    // of 1 gives it the height the footer leaves.
    if (!table_) {
        table_ = makeTable_();
        table_->setParent(listed_);
        static_cast<QVBoxLayout*>(listed_->layout())->insertWidget(0, table_, 1);
        // Made after the rest of the window: Tab reaches it between the
        // chip above it and the buttons below.
        QWidget::setTabOrder(spanChip_, table_);
    }
    table_->show(list);
    content_->setCurrentWidget(listed_);
    showFooter();
}

// The map's selection can hold nodes that are not in this list, so only those matching a row are
// kept, once each and in selection order. With rows 7 and 9 and a selection of 7, 12, 7 the result
// is just 7. This keeps other selected items out of a delete request.
std::vector<uint32_t> UnusedAppsPane::chosen() const {
    std::vector<uint32_t> out;
    const auto& list = find_.unusedApps();
    if (!list) return out;
    for (uint32_t node : map_.selected()) {
        const bool listed = std::any_of(list->rows.begin(), list->rows.end(),
                                        [node](const FoundRow& row) { return row.id == node; });
        if (listed && std::find(out.begin(), out.end(), node) == out.end()) out.push_back(node);
    }
    return out;
}

void UnusedAppsPane::showFooter() {
    const auto& list = find_.unusedApps();
    // Without a list the footer is hidden and stays as it was; flags changed meanwhile take effect
    // when `showList` next calls this with rows.
    if (!list) return;
    const std::vector<uint32_t> nodes = chosen();
    int64_t bytes = 0;
    QString refusal;
    for (const FoundRow& row : list->rows) {
        if (std::find(nodes.begin(), nodes.end(), row.id) == nodes.end()) continue;
        bytes += row.bytes;
        // The first refusal found, in row order, stands for the whole selection: if the second of
        // three chosen apps is refused, the move is off for all three and its reason is shown.
        if (refusal.isEmpty()) refusal = find_.appDeleteRefusal(row.id);
    }
    summary_->setText(
        FindTexts::unusedSummary(int64_t(nodes.size()), bytes, int64_t(list->rows.size()), list->total));
    reveal_->setEnabled(!nodes.empty());
    // Revealing changes nothing on disk, so only an empty selection turns that button off, while
    // the move also waits for the busy and read-only flags.
    trash_->setEnabled(!nodes.empty() && !busy_ && !readOnly_ && refusal.isEmpty());
    // A Flatpak app is removed with the software manager: the button says why it is off.
    trash_->setToolTip(refusal);
    trash_->setAccessibleDescription(refusal);
}

}  // namespace varnel
