/*
 * Builds the pieces of a page that offers space to clear: a card per suggestion, banners for
 * finished and running work, a note on unreadable folders and a card for when there is nothing to
 * offer. Nothing is deleted here; buttons call the functions handed in by the owner. A card picks
 * its buttons once, from its suggestion, and later calls only move, disable or relabel them.
 * Showing and hiding a card runs from `setRevealed` through an animation to a graphics effect that
 * fades and shifts the painted card.
 */
#include "Varnel/Find/QuickWinsCards.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/Spinner.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Platform/Announcer.h"

namespace varnel {

namespace QuickWinsTexts {

QString headline(int64_t total, bool afterTrash) {
    return (afterTrash ? QStringLiteral("%1 more is safe to clear") : QStringLiteral("About %1 is safe to clear"))
        .arg(Formats::bytes(total));
}

QString moved(int64_t bytes) {
    return QStringLiteral("Moved %1 to the Trash").arg(Formats::bytes(bytes));
}

QString freedDetail(const std::optional<QString>& label) {
    return QStringLiteral("%1. The space comes back when you empty the Trash.").arg(label.value_or(QStringLiteral("It")));
}

QString unreadable(int64_t bytes) {
    return QStringLiteral("%1 is in folders Varnel can't read yet").arg(Formats::bytes(bytes));
}

QString runCommand(const QString& command) {
    return QStringLiteral("In a terminal: %1 (it asks for your password)").arg(command);
}

// Gives a button a name that makes sense when read without its card, so two cards' buttons can be
// told apart. The known words are matched whole and first: "How to Remove" on a card titled
// "Simulators" becomes "How to Remove Simulators".
QString buttonName(const QString& words, const QString& card) {
    if (words == moveToTrash) return QStringLiteral("Move %1 to the Trash\u2026").arg(card);
    if (words == deleteImmediately) return QStringLiteral("Delete %1 Immediately\u2026").arg(card);
    if (words == reveal) return QStringLiteral("Show %1 in File Manager").arg(card);
    if (words == howToRemove) return QStringLiteral("How to Remove %1").arg(card);
    // "Empty Trash…" on the Trash's card names it already.
    if (words.contains(card, Qt::CaseInsensitive)) return words;
    // Words without a phrase of their own, such as those for copying a command, are led by the
    // card's title and a colon.
    return card + QStringLiteral(": ") + words;
}

}  // namespace QuickWinsTexts

namespace {

using Role = VarnelButtonStyle::Role;

// A rounded surface in `color` at `opacity` behind a widget.
void paintWinsSurface(QWidget& widget, const Palette::Color& color, double opacity = 1) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is asked for at each paint instead of being kept, so the fill is whatever the
    // palette gives at that moment.
    QColor fill = color();
    // Multiplying keeps the colour's own transparency: an alpha of 0.5 painted at 0.14 ends up at
    // 0.07.
    fill.setAlphaF(fill.alphaF() * opacity);
    painter.fillPath(Shapes::continuousRoundedRect(widget.rect(), 12), fill);
}

KitText* winsText(const QString& words, const QFont& font, const Palette::Color& color, QWidget* parent,
              int maxLines = 0) {
    auto* shown = new KitText(words, font, color, maxLines, Qt::AlignLeft, parent);
    shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return shown;
}

// A title over its detail, the column of a card or banner.
QVBoxLayout* winsColumn(int spacing) {
    // Made without a parent, so the caller must add it to a layout, which then owns it.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The freed banner's dismiss button: a small muted cross without a frame.
class FreedDismissButton final : public QAbstractButton {
public:
    // The button carries no text, so the accessible name is all a screen reader has to go by.
    // Strong focus lets it be reached by Tab as well as by a click.
    explicit FreedDismissButton(QWidget* parent) : QAbstractButton(parent) {
        setAccessibleName(QuickWinsTexts::dismiss);
        setObjectName(QStringLiteral("freed dismiss"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor color = Palette::inkMuted();
        if (isDown()) color.setAlphaF(0.6);
        Symbols::draw(painter, QStringLiteral("xmark"), QRectF(6, 6, 10, 10), color);
        // QAbstractButton draws nothing itself, so keyboard focus would be invisible without this
        // ring. Pulling the circle in by 1 leaves room for the outer half of the 1.5 wide pen,
        // 0.75, inside the widget.
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Palette::varnel(), 1.5));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
};

}  // namespace

// ---- The reveal.

void RevealEffect::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    // The area the effect paints changes as progress reaches or leaves 1, and Qt keeps the old
    // rectangle until it is told.
    updateBoundingRect();
    update();
}

// While the card is on its way it is painted up to `drop` lower than it stands, so the area grows
// downwards by that much. Without it the lower edge would be cut off.
QRectF RevealEffect::boundingRectFor(const QRectF& rect) const {
    return progress_ >= 1 ? rect : rect.adjusted(0, 0, 0, drop);
}

void RevealEffect::draw(QPainter* painter) {
    // A fully shown card is drawn directly, without going through a pixmap.
    if (progress_ >= 1) {
        drawSource(painter);
        return;
    }
    // Nothing is painted at 0, but the effect does not touch the layout: the card still takes up
    // its room.
    if (progress_ <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setOpacity(progress_);
    // Opacity and shift move together: at progress 0.25 the card is a quarter opaque and sits
    // three quarters of `drop` below its place.
    painter->drawPixmap(offset + QPointF(0, drop * (1 - progress_)), pixmap);
    painter->restore();
}

// ---- Cards.

bool QuickWinCard::primary(const CleanupRow& row, int position) {
    // At most the card in position 0 gets the emphasised button, and only when it deletes items
    // that need no review and are within reach. If that card does not qualify, the emphasis is not
    // passed on to the next one.
    return position == 0 && row.suggestion.action == CleanupSuggestion::Action::deleteItems && !row.suggestion.review &&
           !row.outOfReach;
}

QuickWinCard::QuickWinCard(const CleanupRow& row, int position, const CardActions& actions, QWidget* parent)
    : QWidget(parent), row_(row), position_(position), effect_(new RevealEffect(this)),
      spring_(new QVariantAnimation(this)) {
    ensureKitAccessibility();
    const CleanupSuggestion& s = row_.suggestion;
    const QString id = QString::fromStdString(s.id);
    setObjectName(QStringLiteral("suggestion ") + id);
    setAccessibleName(QString::fromStdString(s.title));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The icon, the texts, the size and the buttons on one line; in a narrow
    // window the buttons go to a line of their own under it.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    stack->addLayout(line);
    line_ = line;
    underRow_ = new QHBoxLayout;
    underRow_->setSpacing(14);
    // The stretch comes before any button, so buttons moved to this row line up at its right end.
    underRow_->addStretch(1);
    stack->addLayout(underRow_);
    auto* icon = new SymbolView(QString::fromStdString(s.symbol), 18, Palette::varnel, this);
    // `placeButtons` counts this width as a plain 26, so the two must change together.
    icon->setFixedWidth(26);
    line->addWidget(icon, 0, Qt::AlignVCenter);

    QVBoxLayout* column = winsColumn(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(5);
    auto* title = winsText(QString::fromStdString(s.title), Font::system(14, QFont::DemiBold), Palette::ink, this, 1);
    // `winsText` makes texts expand. The title gives that up so the lock stands right beside it,
    // and the stretch after them takes the spare width.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    heading->addWidget(title, 0, Qt::AlignVCenter);
    if (row_.needsAdministrator) {
        auto* lock = new SymbolView(QStringLiteral("lock"), 10, Palette::inkMuted, this);
        lock->setObjectName(QStringLiteral("needs administrator"));
        lock->setLabel(QuickWinsTexts::needsAdministrator);
        lock->setToolTip(QuickWinsTexts::needsAdministrator);
        heading->addWidget(lock, 0, Qt::AlignVCenter);
    }
    heading->addStretch(1);
    column->addLayout(heading);
    column->addWidget(winsText(QString::fromStdString(s.detail), Font::varnelCallout(), Palette::inkMuted, this));
    // The texts take what is left; the row's spacing keeps 14 after them.
    line->addLayout(column, 1);

    auto* bytes = new KitText(Formats::bytes(s.bytes), Font::system(15, QFont::DemiBold), Palette::ink, 1,
                              Qt::AlignRight, this);
    bytes->setObjectName(QStringLiteral("suggestion bytes"));
    // The amount keeps its full width, so when room is short the texts give way and not the
    // figure.
    bytes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(bytes, 0, Qt::AlignVCenter);
    bytes_ = bytes;

    const VarnelButtonStyle style{primary(row_, position_) ? Role::primary : Role::plain, false};
    const QString cardTitle = QString::fromStdString(s.title);
    // Every button of the card is made here, so that it is also entered in `buttons_`. One added
    // past this helper would be missed by `setBusy` and `placeButtons`.
    const auto add = [&](const QString& words, const QString& identifier, std::function<void()> act) {
        StyledButton* button = style.button(words, std::move(act), this);
        button->setAccessibleName(QuickWinsTexts::buttonName(words, cardTitle));
        if (!identifier.isEmpty()) button->setObjectName(identifier);
        buttons_.push_back(button);
        // Buttons start out on the top line; a resize moves them when the card turns out too
        // narrow.
        line->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    // The click handlers keep this pointer, so what `row_` holds must stay at the same address for
    // as long as the buttons can be clicked.
    const CleanupRow* self = &row_;
    switch (s.action) {
    case CleanupSuggestion::Action::deleteItems:
        if (s.review) {
            // A suggestion marked for review gets this button ahead of the one that deletes, so
            // the items can be looked at first. The function is copied into the handler, so
            // `actions` need not outlive the constructor.
            add(QuickWinsTexts::reveal, QStringLiteral("show ") + id + QStringLiteral(" in file manager"),
                [reveal = actions.reveal, self] { reveal(*self); });
        }
        if (s.administrator && row_.outOfReach && !s.command.empty()) {
            // Nobody here can delete them, and no helper can: the card tells
            // the command that clears them the Linux way.
            instruction_ = winsText(QuickWinsTexts::runCommand(QString::fromStdString(s.command)),
                                    Font::varnelCallout(), Palette::ink, this);
            instruction_->setObjectName(QStringLiteral("suggestion command"));
            column->addWidget(instruction_);
            // Kept as `tool_` because it deletes nothing: it stays enabled while other work runs,
            // and `sayCopied` changes its label.
            tool_ = add(QuickWinsTexts::copyCommand, QStringLiteral("copy command ") + id,
                        [this, command = QString::fromStdString(s.command)] {
                            QGuiApplication::clipboard()->setText(command);
                            sayCopied();
                        });
        } else if (s.administrator) {
            // The system's own items cannot go to a Trash: the helper deletes them.
            add(QuickWinsTexts::deleteImmediately, QStringLiteral("delete ") + id,
                [remove = actions.remove, self] { remove(DeleteAction::deleteImmediately, *self); });
        } else {
            add(QuickWinsTexts::moveToTrash, QStringLiteral("move ") + id + QStringLiteral(" to trash"),
                [remove = actions.remove, self] { remove(DeleteAction::moveToTrash, *self); });
        }
        break;
    case CleanupSuggestion::Action::emptyTrash: add(QuickWinsTexts::emptyTrash, {}, actions.emptyTrash); break;
    case CleanupSuggestion::Action::xcodeComponents: {
        // Removed in the tool itself: the card says how instead of deleting.
        instruction_ = winsText(QString::fromStdString(s.instruction), Font::varnelCallout(), Palette::ink, this);
        instruction_->setObjectName(QStringLiteral("suggestion instruction"));
        // The text waits hidden until the button is clicked. Further clicks change nothing, as the
        // handler only ever shows it; the tooltip gives the same words without a click.
        instruction_->hide();
        column->addWidget(instruction_);
        tool_ = add(QuickWinsTexts::howToRemove, QStringLiteral("how to remove ") + id,
                    [this] { instruction_->setVisible(true); });
        tool_->setToolTip(QString::fromStdString(s.instruction));
        break;
    }
    }

    setGraphicsEffect(effect_);
    // These ends are only a starting point: `setRevealed` sets both anew before each run.
    spring_->setStartValue(0.0);
    spring_->setEndValue(1.0);
    // A spring without bounce that settles in about 0.4 s, as an ease-out.
    spring_->setDuration(400);
    spring_->setEasingCurve(QEasingCurve::OutCubic);
    // The animation only supplies numbers; this connection is what turns them into a visible
    // change of the effect.
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { effect_->setProgress(value.toDouble()); });
}

bool QuickWinCard::offWhileBusy(const QWidget* button) const { return button != tool_; }

void QuickWinCard::sayCopied() {
    // The button says it where it stands, for a while, at its own width so
    // nothing beside it moves; a screen reader hears it at once, and reads
    // it with the button while it shows.
    if (!tool_) return;
    // The timer is made on the first copy and reused. When it runs out it undoes all three changes
    // made below: the label, the description and the pinned width.
    if (!copiedFor_) {
        copiedFor_ = new QTimer(this);
        copiedFor_->setSingleShot(true);
        connect(copiedFor_, &QTimer::timeout, this, [this] {
            tool_->setText(QuickWinsTexts::copyCommand);
            tool_->setAccessibleDescription(QString());
            tool_->setMinimumWidth(0);
        });
    }
    // The width is taken only while the original label is showing. On a second click during the
    // notice the button already says the copied text, and measuring then would pin the wrong
    // width.
    if (!copiedFor_->isActive()) tool_->setMinimumWidth(tool_->sizeHint().width());
    tool_->setText(QuickWinsTexts::copied);
    tool_->setAccessibleDescription(QuickWinsTexts::copied);
    Announcer::accessible().announce(QuickWinsTexts::copied);
    // Starting a running timer begins its time again, so the notice lasts the full period after
    // the last click.
    copiedFor_->start(QuickWinsTexts::copiedMilliseconds);
}

void QuickWinCard::setBusy(bool busy) {
    // The same rule as `offWhileBusy`; keep the two in step. On a card without a `tool_` all
    // buttons go off.
    for (StyledButton* button : buttons_) button->setEnabled(button == tool_ || !busy);
}

// Ends in one of three ways: nothing happens when the card is already at or heading for the wanted
// state, it jumps there when no animation is asked for, or it runs there from where it stands. A
// call without `animate` also cuts short a run in the same direction.
void QuickWinCard::setRevealed(bool revealed, bool animate) {
    const double target = revealed ? 1 : 0;
    // Asked again while on its way there: the spring goes on.
    if (revealed == revealed_ && animate && (spring_->state() == QAbstractAnimation::Running ||
                                             effect_->progress() == target))
        return;
    revealed_ = revealed;
    // Stopped before progress is set directly; a run still going would overwrite the value at its
    // next step.
    spring_->stop();
    if (!animate || effect_->progress() == target) {
        effect_->setProgress(target);
        return;
    }
    // Starting from the present progress avoids a jump when the direction changes midway. A card
    // hidden at 0.3 fades from 0.3 to 0, still over the full 400 ms.
    spring_->setStartValue(effect_->progress());
    spring_->setEndValue(target);
    spring_->start();
}

void QuickWinCard::paintEvent(QPaintEvent*) { paintWinsSurface(*this, Palette::surface); }

void QuickWinCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

// Works out the width left for the texts if all buttons stood on the top line. With an amount 60
// wide and one button of 120, the rest takes 26 + 14 + 60 + 14 + 120 + 14 = 248, so a card 500
// wide leaves 500 - 32 - 248 = 220 to compare with `textRoom`. Below `narrowWidth` the buttons go
// under regardless.
void QuickWinCard::placeButtons() {
    // What the texts keep beside the icon, the size and the buttons.
    const int spacing = line_->spacing();
    int beside = 26 + spacing + bytes_->sizeHint().width() + spacing;
    for (StyledButton* button : buttons_) beside += button->sizeHint().width() + spacing;
    const QMargins margins = layout()->contentsMargins();
    const bool under = width() < narrowWidth || width() - margins.left() - margins.right() - beside < textRoom;
    // Most resizes do not change the answer, and leaving here spares the layouts from being
    // rebuilt each time.
    if (under == under_) return;
    under_ = under;
    // Each button leaves its old row before joining the new one. They are appended in the order
    // they were made, and the amount is the last fixed item on the top line, so the original order
    // returns when the card widens again.
    for (StyledButton* button : buttons_) {
        (under ? line_ : underRow_)->removeWidget(button);
        (under ? underRow_ : line_)->addWidget(button, 0, Qt::AlignVCenter);
    }
}

// ---- Banners.

FreedBanner::FreedBanner(int64_t bytes, const std::optional<QString>& label, bool canUndo, bool busy,
                         std::function<void()> undo, std::function<void()> emptyTrash, std::function<void()> dismiss,
                         QWidget* parent)
    : QWidget(parent) {
    ensureKitAccessibility();
    setObjectName(QStringLiteral("freed banner"));
    setAccessibleName(QuickWinsTexts::moved(bytes));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(14);
    line->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 26, Palette::varnel, this), 0,
                    Qt::AlignVCenter);
    QVBoxLayout* column = winsColumn(3);
    title_ = winsText(QuickWinsTexts::moved(bytes), Font::system(17, QFont::DemiBold), Palette::ink, this);
    column->addWidget(title_);
    detail_ = winsText(QuickWinsTexts::freedDetail(label), Font::varnelCallout(), Palette::inkMuted, this);
    column->addWidget(detail_);
    line->addLayout(column, 1);
    const VarnelButtonStyle plain{Role::plain, false};
    // Without a way to undo, no button is made at all, so code that uses `undo_` has to allow for
    // its absence.
    if (canUndo) {
        undo_ = plain.button(QuickWinsTexts::undo, std::move(undo), this);
        undo_->setObjectName(QStringLiteral("freed undo"));
        line->addWidget(undo_, 0, Qt::AlignVCenter);
    }
    emptyTrash_ = plain.button(QuickWinsTexts::emptyTrash, std::move(emptyTrash), this);
    emptyTrash_->setObjectName(QStringLiteral("freed empty trash"));
    // Being busy holds back only the emptying of the Trash; undo and dismiss stay enabled. The
    // flag is read once, here, so a later change does not reach this button by itself.
    emptyTrash_->setEnabled(!busy);
    line->addWidget(emptyTrash_, 0, Qt::AlignVCenter);
    dismiss_ = new FreedDismissButton(this);
    // With the banner as the connection's context, the handler goes away together with the banner.
    connect(dismiss_, &QAbstractButton::clicked, this, std::move(dismiss));
    line->addWidget(dismiss_, 0, Qt::AlignVCenter);
}

QString FreedBanner::title() const { return title_->text(); }

QString FreedBanner::detail() const { return detail_->text(); }

void FreedBanner::paintEvent(QPaintEvent*) { paintWinsSurface(*this, Palette::varnel, 0.14); }

WorkingBanner::WorkingBanner(const QString& words, QWidget* parent) : QWidget(parent) {
    ensureKitAccessibility();
    setObjectName(QStringLiteral("working banner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(10);
    line->addWidget(new Spinner(16, this), 0, Qt::AlignVCenter);
    // The ellipsis is added here, so callers pass the bare words: "Moving" is shown, and returned
    // by `text`, as "Moving…".
    text_ = winsText(words + QStringLiteral("\u2026"), Font::varnelBody(), Palette::inkMuted, this);
    line->addWidget(text_, 1, Qt::AlignVCenter);
}

QString WorkingBanner::text() const { return text_->text(); }

void WorkingBanner::paintEvent(QPaintEvent*) { paintWinsSurface(*this, Palette::surface); }

AccessNote::AccessNote(int64_t bytes, QWidget* parent) : QWidget(parent) {
    ensureKitAccessibility();
    setObjectName(QStringLiteral("quick wins access note"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(14);
    line->addWidget(new SymbolView(QStringLiteral("lock.shield"), 20, Palette::kindMedia, this), 0, Qt::AlignVCenter);
    QVBoxLayout* column = winsColumn(3);
    // Kept in a member because the figure can change later, while the detail below it is fixed
    // text.
    bytes_ = winsText(QuickWinsTexts::unreadable(bytes), Font::system(14, QFont::DemiBold), Palette::ink, this);
    column->addWidget(bytes_);
    column->addWidget(winsText(QuickWinsTexts::accessDetail, Font::varnelCallout(), Palette::inkMuted, this));
    line->addLayout(column, 1);
}

// Replaces the headline in place, so a new figure does not need a new note.
void AccessNote::setBytes(int64_t bytes) { bytes_->setText(QuickWinsTexts::unreadable(bytes)); }

// Gives the headline with the amount only, without the detail line.
QString AccessNote::text() const { return bytes_->text(); }

void AccessNote::paintEvent(QPaintEvent*) { paintWinsSurface(*this, Palette::kindMedia, 0.14); }

EmptyCard::EmptyCard(std::function<void()> showLargest, QWidget* parent) : QWidget(parent) {
    ensureKitAccessibility();
    setObjectName(QStringLiteral("quick wins empty"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(winsText(QuickWinsTexts::emptyTitle, Font::system(14, QFont::DemiBold), Palette::ink, this));
    column->addWidget(winsText(QuickWinsTexts::emptyDetail, Font::varnelCallout(), Palette::inkMuted, this));
    StyledButton* button =
        VarnelButtonStyle{Role::plain, false}.button(QuickWinsTexts::showLargest, std::move(showLargest), this);
    button->setObjectName(QStringLiteral("quick wins show largest"));
    // Aligned left so that the button keeps its own width; without an alignment the column could
    // stretch it across the card.
    column->addWidget(button, 0, Qt::AlignLeft);
}

void EmptyCard::paintEvent(QPaintEvent*) { paintWinsSurface(*this, Palette::surface); }

}  // namespace varnel
