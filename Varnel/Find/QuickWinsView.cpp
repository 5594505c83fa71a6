/*
 * Builds a scrolling page and keeps it in step with the find model, the state given to setScan and
 * the motion's values. A change in the model starts the count and rebuilds the cards; the motion's
 * signals then update the headline figure and fade cards in. Deletes, undo and reveals are only
 * requested by signals, and their results come back as a new list or scan state. Widgets are
 * removed or turned off while in use, so keepKeyboard first notes where the keyboard was and parks
 * it on the page, and placeKeyboard hands it on once a fitting button is enabled.
 */
#include "Varnel/Find/QuickWinsView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/Spinner.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Find/QuickWinsCards.h"
#include "Varnel/Find/QuickWinsMotion.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"

namespace varnel {

namespace {

// "See it all on the map": words in the accent colour, without a frame.
class MapLinkButton final : public QAbstractButton {
public:
    MapLinkButton(const QString& words, QWidget* parent) : QAbstractButton(parent) {
        setText(words);
        setObjectName(QStringLiteral("quick wins show map"));
        setAccessibleName(words);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(Font::varnelCallout());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor color = Palette::varnel();
        if (isDown()) color.setAlphaF(0.6);
        painter.setPen(color);
        painter.setFont(font());
        QFont underlined = font();
        // The link has no frame or focus ring, so the underline is what shows keyboard focus as
        // well as the pointer being over it.
        underlined.setUnderline(hasFocus() || underMouse());
        painter.setFont(underlined);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// Adds a hidden holder to the column and returns the layout inside it. A hidden widget takes no
// room and no spacing, so an empty slot leaves no double gap between its neighbours; whoever fills
// the slot must show the holder again.
QVBoxLayout* slotIn(QVBoxLayout* column, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* slot = new QVBoxLayout(holder);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    column->addWidget(holder);
    holder->hide();
    return slot;
}

// Shows `slot`'s holder while it holds something.
void followSlot(QVBoxLayout* slot) { slot->parentWidget()->setVisible(slot->count() > 0); }

// The widgets Tab stops at inside `layout`, in the order the layout shows
// them from the top, each one's own stops in the order they were made.
void tabStops(QLayout* layout, std::vector<QWidget*>& stops) {
    // Nested layouts must be entered as well, since the widgets in them belong to the column's
    // widget and not to the layout. Spacers are neither widget nor layout and fall through.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus) stops.push_back(widget);
            for (QWidget* inside : widget->findChildren<QWidget*>())
                if (inside->focusPolicy() & Qt::TabFocus) stops.push_back(inside);
        } else if (QLayout* inner = item->layout()) {
            tabStops(inner, stops);
        }
    }
}

// The full height of a banner at its width.
int bannerHeight(QWidget& banner, int width) {
    // Wrapped text grows taller as the width shrinks, which a plain size hint does not take into
    // account; it serves only for a layout whose height does not depend on width.
    QLayout* layout = banner.layout();
    return layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : banner.sizeHint().height();
}

}  // namespace

std::optional<int64_t> QuickWinsScan::unreadableBytes(bool accessGranted, bool open, std::optional<int64_t> atScan,
                                                      int64_t unaccounted, int64_t needingAccess) {
    if (accessGranted || !open) return std::nullopt;
    // A figure taken at the scan wins even when it is 0; otherwise the unaccounted bytes count
    // only if at least one item needs access. With no scan figure, 2 items and 250,000,000 bytes
    // unaccounted, the result is 250,000,000. Exactly 100,000,000 gives none, as the limit itself
    // is excluded.
    const int64_t candidate = atScan ? *atScan : (needingAccess >= 1 ? unaccounted : 0);
    return candidate > 100'000'000 ? std::optional<int64_t>(candidate) : std::nullopt;
}

QuickWinsView::QuickWinsView(FindModel& find, MapState& map, MotionTimer& timer, std::function<bool()> reduceMotion,
                             QWidget* parent)
    : QWidget(parent), find_(find), map_(map), motion_(new QuickWinsMotion(timer, std::move(reduceMotion), this)) {
    ensureKitAccessibility();
    setObjectName(QStringLiteral("quick wins"));
    setAccessibleName(QuickWinsTexts::title);
    build();
    connect(&find_, &FindModel::cleanupTotalChanged, this, &QuickWinsView::followTotal);
    connect(&find_, &FindModel::cleanupChanged, this, &QuickWinsView::showCards);
    // Items just moved reach the Trash's card with a new list, the total
    // staying: the headline's figure changes all the same.
    connect(&find_, &FindModel::cleanupChanged, this, &QuickWinsView::followTotal);
    connect(motion_, &QuickWinsMotion::shownTotalChanged, this, &QuickWinsView::showTotal);
    connect(motion_, &QuickWinsMotion::revealedChanged, this, &QuickWinsView::revealCards);
    // The page's two tasks start as it comes on screen.
    countedTotal_ = headlineTotal();
    // Recording the target first lets followTotal recognise the same figure later and leave the
    // roll alone. The direct showTotal below is needed because a first count starts at 0, which is
    // already the shown value and so sends no signal: the heading would stay blank until the roll
    // moves, or for good with a total of 0.
    motion_->countUp(countedTotal_);
    showTotal();
    showCards();
    showAccess();
}

QuickWinsView::~QuickWinsView() = default;

void QuickWinsView::build() {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("quick wins scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBars::thin(*scroll_);
    stack->addWidget(scroll_);

    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    // The column has the only stretch factor, so it takes the whole width up to maximumWidth;
    // beyond that the two spacers share what is left and keep it centred.
    centring->addStretch(0);
    column_ = new QWidget(content);
    column_->setMaximumWidth(maximumWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addWidget(column_, 1);
    centring->addStretch(0);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(24, 20, 24, 28);
    column->setSpacing(18);

    bannerSlot_ = slotIn(column, column_);
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    headline_ = new KitText(QString(), Font::system(28, QFont::DemiBold), Palette::ink, 0, Qt::AlignLeft, column_);
    headline_->setObjectName(QStringLiteral("quick wins heading"));
    headline_->setHeading(true);
    header->addWidget(headline_);
    header->addWidget(
        new KitText(QuickWinsTexts::note, Font::system(14), Palette::inkMuted, 0, Qt::AlignLeft, column_));
    column->addLayout(header);
    // A bare layout without a holder to hide: once showCards has run, a section stands here, be it
    // cards, the empty card or the spinner.
    sectionSlot_ = new QVBoxLayout;
    sectionSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(sectionSlot_);
    accessSlot_ = slotIn(column, column_);
    auto* showMap = new MapLinkButton(QuickWinsTexts::showMap, column_);
    connect(showMap, &QAbstractButton::clicked, this, [this] { find_.setExplore(ExploreView::mapAndOutline); });
    column->addWidget(showMap, 0, Qt::AlignLeft);
    // Takes up the spare height, so that a short page stays at the top of the viewport and is not
    // spread over it.
    column->addStretch(1);

    scroll_->setWidget(content);
    nameScrollArea(*scroll_, QuickWinsTexts::title);
    // The scroll area fills its widget with the window colour, which the
    // page paints itself.
    content->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
}

// ---- The header.

// After a move to the Trash the headline says what more is safe to clear:
// the bytes just moved are told by the banner, and not again though the
// Trash's card now holds them.
std::optional<int64_t> QuickWinsView::headlineTotal() const {
    return scan_.trashed ? find_.cleanupTotalBeyond(scan_.moved) : find_.cleanupTotal();
}

void QuickWinsView::followTotal() {
    const std::optional<int64_t> total = headlineTotal();
    // Compares targets and not the number on screen: cleanupTotalChanged and cleanupChanged may
    // both arrive for one change, and the second must not restart a roll already heading for that
    // figure. The text is refreshed in either case, because its wording also depends on whether
    // something was moved.
    if (total != countedTotal_) {
        countedTotal_ = total;
        motion_->countUp(total);
    }
    showTotal();
}

void QuickWinsView::showTotal() {
    // Nothing safe in the list: the title alone. After a move that took it
    // all, the line stays and says that nothing more is.
    const std::optional<int64_t>& safe = find_.cleanupTotal();
    const bool afterTrash = scan_.trashed.has_value();
    // Tests the whole total, not headlineTotal(): when the list still has a total but nothing lies
    // beyond what was moved, the sentence is shown with 0.
    if (!safe || *safe < 1) {
        headline_->setSpoken(QString());
        headline_->setText(QuickWinsTexts::title);
        return;
    }
    // The spoken text holds the final figure from the start, while the visible text follows the
    // roll. Assistive technology thus gets one stable name instead of a new number for every
    // frame.
    headline_->setSpoken(QuickWinsTexts::headline(headlineTotal().value_or(0), afterTrash));
    headline_->setText(QuickWinsTexts::headline(std::llround(motion_->shownTotal()), afterTrash));
}

// Banners, cards, the note and the way back to the map come and go while
// the page is up, each made after the link at its foot: Tab goes down the
// page as it reads.
void QuickWinsView::orderTabs() {
    std::vector<QWidget*> stops;
    tabStops(column_->layout(), stops);
    // Stops A, B and C give the links A to B and B to C. A newly made widget joins the end of Qt's
    // focus chain, so the whole chain is set again after an insertion.
    for (size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

QString QuickWinsView::heading() const { return headline_->text(); }

QString QuickWinsView::headingName() const {
    return headline_->spoken().isEmpty() ? headline_->text() : headline_->spoken();
}

// ---- The suggestions.

void QuickWinsView::showCards() {
    const auto& cleanup = find_.cleanup();
    if (!cleanup && !cards_.empty()) {
        // The index was replaced: the cards stay, their buttons off, until
        // the new list comes.
        stale_ = true;
        showBusy();
        return;
    }
    stale_ = false;
    // Comes before the cards are cleared and the section deleted: keepKeyboard reads ids, sizes
    // and button positions from cards_, and focus has to leave the old buttons while they still
    // exist.
    if (section_) keepKeyboard(section_);
    cards_.clear();
    reviewHeader_ = nullptr;
    if (section_) delete section_;
    section_ = new QWidget(column_);
    auto* section = new QVBoxLayout(section_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(18);
    sectionSlot_->addWidget(section_);

    std::vector<std::string> ids;
    if (!cleanup) {
        auto* looking = new QWidget(section_);
        looking->setObjectName(QStringLiteral("quick wins looking"));
        auto* row = new QHBoxLayout(looking);
        row->setContentsMargins(0, 20, 0, 20);
        row->setSpacing(10);
        row->addStretch(1);
        row->addWidget(new Spinner(16, looking), 0, Qt::AlignVCenter);
        row->addWidget(new KitText(QuickWinsTexts::looking, Font::varnelBody(), Palette::inkMuted, 1, Qt::AlignLeft,
                                   looking),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        section->addWidget(looking);
    } else if (cleanup->empty()) {
        section->addWidget(new EmptyCard([this] { find_.setExplore(ExploreView::largestFiles); }, section_));
    } else {
        // These point into the model's list and are used only during this call; each card keeps
        // its own copy of its row.
        std::vector<const CleanupRow*> safe, review;
        for (const CleanupRow& row : *cleanup) {
            (row.suggestion.review ? review : safe).push_back(&row);
            ids.push_back(row.suggestion.id);
        }
        if (!safe.empty()) section->addWidget(cardColumn(safe, 0));
        if (!review.empty()) {
            reviewHeader_ = new QWidget(section_);
            reviewHeader_->setObjectName(QStringLiteral("quick wins review"));
            auto* header = new QVBoxLayout(reviewHeader_);
            header->setContentsMargins(0, 8, 0, 0);
            header->setSpacing(6);
            auto* title = new KitText(QuickWinsTexts::reviewTitle, Font::system(20, QFont::DemiBold), Palette::ink, 0,
                                      Qt::AlignLeft, reviewHeader_);
            title->setObjectName(QStringLiteral("quick wins review heading"));
            title->setHeading(true);
            header->addWidget(title);
            header->addWidget(new KitText(QuickWinsTexts::reviewNote, Font::system(14), Palette::inkMuted, 0,
                                          Qt::AlignLeft, reviewHeader_));
            section->addWidget(reviewHeader_);
            // Positions run on across both groups: with 3 cards above, the first one here is 3.
            // The reveal counts through the page as one sequence and depends on that.
            section->addWidget(cardColumn(review, int(safe.size())));
        }
    }
    showBusy();
    // Cards the page showed before show at once; the reveal brings the rest.
    for (QuickWinCard* card : cards_) card->setRevealed(card->position() < motion_->revealed(), false);
    // The reveal runs again only when the list of suggestions changed.
    if (ids != shownIds_ || cards_.empty()) {
        shownIds_ = std::move(ids);
        motion_->reveal(int(cards_.size()));
    }
    orderTabs();
    placeKeyboard();
}

QWidget* QuickWinsView::cardColumn(const std::vector<const CleanupRow*>& rows, int first) {
    auto* holder = new QWidget(section_);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    CardActions actions;
    // Taken when the cards are made, not when a button is pressed, so a request names the list its
    // nodes came from even if the model has moved on.
    const std::optional<IndexIdentity> generation = find_.cleanupGeneration();
    actions.remove = [this, generation](DeleteAction action, const CleanupRow& row) {
        // Remembered so that placeKeyboard can recognise this suggestion if an undo brings it
        // back.
        asked_ = row.suggestion.id;
        Q_EMIT deleteRequested(action, row.suggestion.nodes, QString::fromStdString(row.suggestion.title), generation);
    };
    actions.emptyTrash = [this] { Q_EMIT emptyTrashRequested(); };
    actions.reveal = [this](const CleanupRow& row) { Q_EMIT revealRequested(row.suggestion.nodes); };
    int position = first;
    for (const CleanupRow* row : rows) {
        auto* card = new QuickWinCard(*row, position++, actions, holder);
        column->addWidget(card);
        cards_.push_back(card);
    }
    return holder;
}

void QuickWinsView::revealCards() {
    const bool animate = !motion_->reduced();
    for (QuickWinCard* card : cards_) card->setRevealed(card->position() < motion_->revealed(), animate);
}

void QuickWinsView::showBusy() {
    const bool off = scan_.busy || stale_;
    for (QuickWinCard* card : cards_) {
        // Qt passes focus to another widget when the focused one is disabled, so the place has to
        // be noted before setBusy. Buttons that stay on while busy keep the keyboard.
        if (off)
            for (StyledButton* button : card->buttons())
                if (card->offWhileBusy(button)) keepKeyboard(button);
        card->setBusy(off);
    }
    if (auto* freed = freedBanner()) {
        // Only scan_.busy counts here; a stale list turns off the cards' buttons but leaves the
        // banner's as it is.
        if (scan_.busy) keepKeyboard(freed->emptyTrashButton());
        freed->emptyTrashButton()->setEnabled(!scan_.busy);
    }
    placeKeyboard();
}

void QuickWinsView::keepKeyboard(QWidget* leaving) {
    QWidget* held = window()->focusWidget();
    // Returns unless the keyboard is on or inside the leaving widget. Once it is parked the page
    // itself has the focus, so a second call during the same change ends here and does not
    // overwrite the first note.
    if (!held || !leaving || (held != leaving && !leaving->isAncestorOf(held))) return;
    KeyboardPlace place;
    // The cards as they stand now, with their sizes. placeKeyboard later compares the new list
    // with this to tell a card that moved up from one that came back or grew.
    for (QuickWinCard* card : cards_) place.shown.emplace_back(card->row().suggestion.id, card->row().suggestion.bytes);
    for (QuickWinCard* card : cards_) {
        if (!card->isAncestorOf(held)) continue;
        place.card = card->row().suggestion.id;
        place.position = card->position();
        const auto& buttons = card->buttons();
        // If the keyboard is in the card but on none of its buttons, this gives the number of
        // buttons, an index out of range that buttonOf answers with the first usable one.
        place.button = int(std::find(buttons.begin(), buttons.end(), held) - buttons.begin());
    }
    if (FreedBanner* freed = freedBanner(); freed && freed->isAncestorOf(held)) {
        place.banner = true;
        place.button = held == freed->undoButton() ? 0 : held == freed->emptyTrashButton() ? 1 : 2;
    }
    parked_ = place;
    // The page holds the focus in the meantime. That is also the mark placeKeyboard checks: focus
    // anywhere else means the user has moved on.
    setFocus(Qt::OtherFocusReason);
}

void QuickWinsView::placeKeyboard() {
    if (!parked_) return;
    // Moved on by the user meanwhile: theirs to keep.
    if (window()->focusWidget() != this) {
        parked_.reset();
        return;
    }
    // Not while a delete or a put-back works: the buttons it turns off may
    // not be off yet, and where the cards will stand is not known.
    if (scan_.busy) return;
    const auto usable = [](QWidget* button) { return button && button->isEnabled() && !button->isHidden(); };
    // The card's button at `index`, else its first that can take the keyboard.
    const auto buttonOf = [&](QuickWinCard* card, int index) -> QWidget* {
        const auto& buttons = card->buttons();
        if (index >= 0 && index < int(buttons.size()) && usable(buttons[size_t(index)])) return buttons[size_t(index)];
        for (StyledButton* button : buttons)
            if (usable(button)) return button;
        return nullptr;
    };
    const auto cardWith = [&](const auto& wanted) -> QuickWinCard* {
        for (QuickWinCard* card : cards_)
            if (wanted(*card)) return card;
        return nullptr;
    };
    const auto wasShown = [&](const std::string& id) {
        return std::any_of(parked_->shown.begin(), parked_->shown.end(),
                           [&](const auto& shown) { return shown.first == id; });
    };
    // In the moved card's place, having slid up from just below it as it
    // was, not risen from further down or grown by the move.
    const auto slidUp = [&](const QuickWinCard& card) {
        // With A, B and C noted and the keyboard on B at 1, a new list A, C puts C at 1. The noted
        // entry at 2 is C with the same bytes, so C slid up. Had its bytes changed, or had it
        // stood at 3, it would not match.
        const size_t below = size_t(parked_->position) + 1;
        return below < parked_->shown.size() && parked_->shown[below].first == card.row().suggestion.id &&
               parked_->shown[below].second == card.row().suggestion.bytes;
    };
    FreedBanner* freed = freedBanner();
    // The first case that applies decides, even if its button turns out to be off. Then target
    // stays null and parked_ is kept, so the next call, such as the one at the end of showBusy,
    // tries again. The order is: card brought back, banner, same card, card slid up, Undo, card at
    // the same position, last card.
    QWidget* target = nullptr;
    // The card last asked to be removed is on the page now but was not there when the keyboard was
    // parked. Had it been there, this would be an ordinary rebuild and the cases below would
    // apply.
    if (QuickWinCard* back = cardWith([&](const QuickWinCard& card) {
            return !asked_.empty() && card.row().suggestion.id == asked_ && !wasShown(asked_);
        })) {
        // An undo brought it back: once its buttons are on again.
        target = buttonOf(back, 0);
        if (target) asked_.clear();
    } else if (parked_->banner) {
        if (freed) {
            const std::vector<QWidget*> buttons{freed->undoButton(), freed->emptyTrashButton(), freed->dismissButton()};
            const int held = std::clamp(parked_->button, 0, 2);
            if (QWidget* same = buttons[size_t(held)]; usable(same)) target = same;
            // Undo gone: the put-back is on its way, and the card it brings
            // back takes the keyboard. Never Empty Trash… in another's place.
            if (!target && held == 0) return;
            for (QWidget* button : {buttons[0], buttons[2]})
                if (!target && usable(button)) target = button;
        } else if (!cards_.empty()) {
            target = buttonOf(cards_.front(), 0);
        }
    } else if (QuickWinCard* same = cardWith([&](const QuickWinCard& card) {
                   return !parked_->card.empty() && card.row().suggestion.id == parked_->card;
               })) {
        // Still there: once its buttons are on again.
        target = buttonOf(same, parked_->button);
    } else if (QuickWinCard* next = cardWith([&](const QuickWinCard& card) {
                   return card.position() == parked_->position && slidUp(card);
               })) {
        // Comes before Undo, so after one card is removed the keyboard goes on to the next one in
        // the list. If another card now stands in that place, Undo is preferred to it.
        target = buttonOf(next, 0);
    } else if (freed && usable(freed->undoButton())) {
        target = freed->undoButton();
    } else if (QuickWinCard* there = cardWith([&](const QuickWinCard& card) {
                   return card.position() == parked_->position;
               })) {
        target = buttonOf(there, 0);
    } else if (!cards_.empty()) {
        target = buttonOf(cards_.back(), 0);
    }
    if (!target) return;
    parked_.reset();
    // As the keyboard moves it: the button shows its focus ring.
    target->setFocus(Qt::TabFocusReason);
    // Once the column has its new layout.
    QTimer::singleShot(0, target, [target, scroll = QPointer<QScrollArea>(scroll_)] {
        if (scroll) scroll->ensureWidgetVisible(target, 24, 24);
    });
}

QuickWinsView::Section QuickWinsView::section() const {
    // Tested before the model: cards left up while a new list is awaited still count as cards,
    // though the model has no list then.
    if (!cards_.empty()) return Section::cards;
    return find_.cleanup() ? Section::empty : Section::looking;
}

bool QuickWinsView::showsReviewHeader() const { return reviewHeader_ != nullptr; }

// ---- Banners.

void QuickWinsView::setScan(QuickWinsScan scan) {
    if (scan == scan_) return;
    // scan_ takes the new value before the steps below, which read it; the old one serves only to
    // find out what changed. The banner comes before showBusy, so that the buttons of a newly made
    // banner are set as well.
    const QuickWinsScan before = std::move(scan_);
    scan_ = std::move(scan);
    showBanner(before);
    followTotal();
    showBusy();
    if (scan_.unreadable != before.unreadable) showAccess();
}

QuickWinsView::Banner QuickWinsView::banner() const { return banner_ ? bannerKind_ : Banner::none; }

FreedBanner* QuickWinsView::freedBanner() const {
    // The cast relies on bannerKind_ matching the widget in banner_. While showBanner swaps them
    // banner_ is null, so banner() answers none.
    return banner() == Banner::freed ? static_cast<FreedBanner*>(banner_.data()) : nullptr;
}

WorkingBanner* QuickWinsView::workingBanner() const {
    return banner() == Banner::working ? static_cast<WorkingBanner*>(banner_.data()) : nullptr;
}

void QuickWinsView::showBanner(const QuickWinsScan& before) {
    // A finished move takes precedence over a text about work in progress when both are set. The
    // comparison below looks only at the part the banner shows, so a change of busy alone does not
    // rebuild it.
    const Banner wanted = scan_.trashed ? Banner::freed : scan_.working ? Banner::working : Banner::none;
    const bool same = wanted == banner() && (wanted == Banner::freed ? scan_.trashed == before.trashed
                                             : wanted == Banner::working ? scan_.working == before.working
                                                                         : true);
    if (same) return;
    const bool reduced = motion_->reduced();
    const bool wasFreed = banner() == Banner::freed;
    // The freed banner leaves upwards while it fades (only fades with
    // reduced motion), unless another freed banner takes its place at once.
    if (QWidget* old = banner_.data()) {
        // Needs banner_ still set, since keepKeyboard asks freedBanner() which button was held.
        // From the clear below on, the page no longer counts this widget as its banner, even while
        // it fades.
        keepKeyboard(old);
        banner_.clear();
        bannerSlot_->removeWidget(old);
        if (wasFreed && wanted != Banner::freed) {
            auto* fade = new QGraphicsOpacityEffect(old);
            old->setGraphicsEffect(fade);
            auto* leaving = new QVariantAnimation(old);
            const int height = old->height();
            leaving->setStartValue(1.0);
            leaving->setEndValue(0.0);
            leaving->setDuration(reduced ? 200 : 450);
            leaving->setEasingCurve(QEasingCurve::OutCubic);
            connect(leaving, &QVariantAnimation::valueChanged, old, [old, fade, height, reduced](const QVariant& v) {
                fade->setOpacity(v.toDouble());
                // Shrinking the height limit along with the opacity lets the content below slide
                // up gradually: a banner 80 high is held to 20 when the value is 0.25.
                if (!reduced) old->setMaximumHeight(int(std::lround(height * v.toDouble())));
            });
            connect(leaving, &QVariantAnimation::finished, old, [this, old] {
                bannerSlot_->removeWidget(old);
                old->hide();
                // Deleted later, not here, because the animation sending this signal is a child of
                // the widget.
                old->deleteLater();
                followSlot(bannerSlot_);
            });
            // Kept in the column, above the new content, while it goes.
            bannerSlot_->insertWidget(0, old);
            leaving->start();
        } else {
            delete old;
        }
    }
    bannerKind_ = wanted;
    QWidget* made = nullptr;
    if (wanted == Banner::freed) {
        const QuickWinsScan::Freed& freed = *scan_.trashed;
        made = new FreedBanner(
            freed.bytes, freed.label, freed.canUndo, scan_.busy, [this] { Q_EMIT undoRequested(); },
            [this] { Q_EMIT emptyTrashRequested(); }, [this] { Q_EMIT dismissRequested(); }, column_);
    } else if (wanted == Banner::working) {
        made = new WorkingBanner(*scan_.working, column_);
    }
    if (made) {
        bannerSlot_->addWidget(made);
        banner_ = made;
        if (wanted == Banner::freed && !wasFreed) {
            // Enters from the top edge while it fades in.
            auto* fade = new QGraphicsOpacityEffect(made);
            fade->setOpacity(0);
            made->setGraphicsEffect(fade);
            // 48 is the column's left and right margin of 24 each, so a column 700 wide gives 652.
            // The minimum of 200 covers a column that is very narrow or not laid out yet.
            const int width = std::max(column_->width() - 48, 200);
            const int height = bannerHeight(*made, width);
            if (!reduced) made->setMaximumHeight(0);
            auto* entering = new QVariantAnimation(made);
            entering->setStartValue(0.0);
            entering->setEndValue(1.0);
            entering->setDuration(reduced ? 200 : 450);
            entering->setEasingCurve(QEasingCurve::OutCubic);
            connect(entering, &QVariantAnimation::valueChanged, made,
                    [made, fade, height, reduced](const QVariant& v) {
                        fade->setOpacity(v.toDouble());
                        if (!reduced) made->setMaximumHeight(int(std::lround(height * v.toDouble())));
                    });
            connect(entering, &QVariantAnimation::finished, made, [made] {
                // The limit came from the width at the start. Lifting it lets the banner grow when
                // a narrower window wraps its text onto more lines.
                made->setMaximumHeight(QWIDGETSIZE_MAX);
                made->setGraphicsEffect(nullptr);
            });
            entering->start();
        }
    }
    followSlot(bannerSlot_);
    orderTabs();
    // Last, because the keyboard may go to a button of the banner just made, which has to be in
    // the slot and shown by then.
    placeKeyboard();
}

void QuickWinsView::showAccess() {
    // Made the first time, then changed in place.
    if (scan_.unreadable && access_) {
        access_->setBytes(*scan_.unreadable);
    } else if (scan_.unreadable) {
        access_ = new AccessNote(*scan_.unreadable, column_);
        accessSlot_->addWidget(access_);
        orderTabs();
    }
    // The note is hidden, not deleted, when there is nothing to tell, and used again the next
    // time.
    accessSlot_->parentWidget()->setVisible(scan_.unreadable.has_value());
}

// Answers by the scan state, so a note that exists but is hidden is reported as null.
AccessNote* QuickWinsView::accessNote() const { return scan_.unreadable ? access_.data() : nullptr; }

void QuickWinsView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }

}  // namespace varnel
