/*
 * Builds and runs the capsule-shaped bar that reports on a delete. show() stores the status and
 * hands it to refresh(), which picks the parts to display, resizes the bar and, when the work has
 * counters, starts a timer whose tick() re-reads them into the meter and the count. The buttons
 * for undo and dismissal only emit signals, while the failures button opens a popup built from the
 * stored status. Focus is tracked alongside: a watcher records where it came from, and keepFocus()
 * must run before a part is hidden.
 */
#include "Varnel/Delete/DeleteToast.h"

#include <initializer_list>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/Formats.h"
#include "Varnel/Delete/DeleteParts.h"
#include "Varnel/Delete/DeleteTexts.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {
namespace {

// The borderless xmark that dismisses the toast.
class DismissButton final : public QAbstractButton {
public:
    explicit DismissButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("dismiss delete"));
        setAccessibleName(QStringLiteral("Dismiss"));
        setToolTip(QStringLiteral("Dismiss"));
        // Tab reaches the button but a click doesn't focus it, so using the mouse leaves the
        // keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.6 : 1);
        Symbols::draw(painter, QStringLiteral("xmark.semibold"), QRectF(rect()).center(), 10, Palette::inkMuted());
    }
};

// The failures popup's card, painted in the appearance of the moment.
class FailuresPopup final : public QFrame {
public:
    explicit FailuresPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::surface());
        painter.setPen(QPen(Palette::hairline(), 1));
        // A pen 1 wide is centred on its path, so the half-pixel inset makes it cover exactly the
        // outermost pixels: at a width of 320 the right edge is drawn at 319.5 and fills 319 to
        // 320.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// A one-line text as wide as what it says, so the toast takes its width.
KitText* oneLine(const Palette::Color& color, QWidget* parent) {
    auto* label = new KitText(QString(), Font::varnelBody(), color, 1, Qt::AlignLeft, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

// The text has to be set first: the fixed width is taken from the hint of the new text, and would
// otherwise fit the previous one.
void say(KitText* label, const QString& text) {
    label->setText(text);
    label->setFixedWidth(label->sizeHint().width());
}

}  // namespace

DeleteToast::DeleteToast(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), parts_(new QWidget(this)), ticks_(new QTimer(this)) {
    ensureKitAccessibility();
    setObjectName(QStringLiteral("delete toast"));
    setAccessibleName(QStringLiteral("Delete status"));
    setAttribute(Qt::WA_TranslucentBackground);
    row_->setContentsMargins(14, 0, 8, 0);
    row_->setSpacing(0);
    setFixedHeight(toastHeight);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
    ticks_->setInterval(200);
    connect(ticks_, &QTimer::timeout, this, &DeleteToast::tick);
    // Only a move from outside the toast to a part inside it is recorded. Going from the map to
    // Undo stores the map; going on from Undo to the dismiss button leaves it stored. A null on
    // either side, as when the application gains or loses activation, changes nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old && now && isAncestorOf(now) && !isAncestorOf(old)) focusBefore_ = old;
    });

    // Every part in its place, in the order Tab and assistive technology
    // meet them; refresh() shows those the status asks for. A hidden part
    // takes no room and no spacing in the line.
    auto* line = new QHBoxLayout(parts_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    spinner_ = new DeleteSpinner(parts_);
    working_ = new SymbolView(QStringLiteral("trash.can"), 13, Palette::varnel, parts_);
    failed_ = new SymbolView(QStringLiteral("exclamationmark.triangle"), 13, Palette::danger, parts_);
    succeeded_ = new SymbolView(QStringLiteral("checkmark.semibold"), 13, Palette::varnel, parts_);
    for (QWidget* icon : std::initializer_list<QWidget*>{spinner_, working_, failed_, succeeded_}) {
        line->addWidget(icon, 0, Qt::AlignVCenter);
    }
    message_ = oneLine(Palette::ink, parts_);
    message_->setObjectName(QStringLiteral("delete message"));
    line->addWidget(message_, 0, Qt::AlignVCenter);

    auto* progress = new QHBoxLayout;
    progress->setSpacing(8);
    meter_ = new Meter({}, 6, parts_);
    meter_->setFixedWidth(meterWidth);
    meter_->setAccessibleName(QStringLiteral("Delete progress"));
    progress->addWidget(meter_, 0, Qt::AlignVCenter);
    count_ = new KitText(QString(), Font::varnelBody(), Palette::inkMuted, Qt::ElideMiddle, parts_, Qt::AlignRight);
    count_->setObjectName(QStringLiteral("delete count"));
    progress->addWidget(count_, 0, Qt::AlignVCenter);
    // Nested so that the meter and its count sit 8 apart while the rest of the line keeps 10.
    line->addLayout(progress);

    size_ = oneLine(Palette::inkMuted, parts_);
    size_->setObjectName(QStringLiteral("delete size"));
    line->addWidget(size_, 0, Qt::AlignVCenter);
    const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};
    failures_ = plain.button(QString(), [this] { showFailures(); }, parts_);
    failures_->setObjectName(QStringLiteral("delete failures"));
    line->addWidget(failures_, 0, Qt::AlignVCenter);
    undo_ = plain.button(QStringLiteral("Undo Ctrl+Z"), [this] { Q_EMIT undoRequested(); }, parts_);
    undo_->setObjectName(QStringLiteral("undo"));
    line->addWidget(undo_, 0, Qt::AlignVCenter);
    dismiss_ = new DismissButton(parts_);
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { Q_EMIT dismissRequested(); });
    line->addWidget(dismiss_, 0, Qt::AlignVCenter);
    row_->addWidget(parts_);
    // Qt shows a child along with its parent unless it was explicitly hidden, so without this
    // every part would appear at the first show.
    for (QWidget* part : std::initializer_list<QWidget*>{working_, failed_, succeeded_, meter_, count_, size_, failures_,
                                                         undo_, dismiss_}) {
        part->hide();
    }
    spinner_->setVisible(false);
}

// Hides the non-virtual QWidget::show(). The status must be stored before refresh(), which
// dereferences it, and refresh() runs before the widget appears so that its first frame is already
// right.
void DeleteToast::show(const DeleteStatus& status, bool canUndo) {
    status_ = status;
    canUndo_ = canUndo;
    refresh();
    QWidget::show();
}

QSize DeleteToast::sizeHint() const { return {row_->sizeHint().width(), toastHeight}; }

void DeleteToast::setVisible(bool visible) {
    // Before the base call, because hiding a focused widget makes Qt pass the focus along the
    // chain, and then nothing here would be left to hand back.
    if (!visible) keepFocus(this);
    QWidget::setVisible(visible);
}

void DeleteToast::keepFocus(QWidget* going) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || (focused != going && !going->isAncestorOf(focused))) return;
    // The remembered widget may since have been destroyed (the QPointer is then null), moved to
    // another window, hidden or disabled. In those cases nothing is done and Qt chooses the next
    // focus.
    if (focusBefore_ && focusBefore_->window() == window() && focusBefore_->isVisible() && focusBefore_->isEnabled()) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    }
}

void DeleteToast::refresh() {
    // An open popup lists the failures of the status just replaced.
    if (popup_) popup_->close();
    ticks_->stop();
    const DeleteStatus& status = *status_;
    const bool working = status.isWorking();
    const bool counted = working && status.progress;
    const bool failed = !working && !status.outcome.failures.empty();
    // These three conditions mirror the setVisible() calls below for the same buttons and must
    // change with them. They come first, while the button about to go can still hold the focus.
    if (!failed) keepFocus(failures_);
    if (working || !canUndo_) keepFocus(undo_);
    if (working) keepFocus(dismiss_);

    // Exactly one icon results: working without counters gives the spinner, working with them the
    // trash, ended with failures the warning, and ended without any the checkmark.
    spinner_->setVisible(working && !counted);
    working_->setVisible(counted);
    failed_->setVisible(failed);
    succeeded_->setVisible(!working && !failed);
    say(message_, DeleteToastText::message(status));

    meter_->setVisible(counted);
    count_->setVisible(counted);
    if (counted) {
        // As wide as its widest text, so the toast keeps its width.
        const QString widest = DeleteToastText::progress(status.progress->total, status.progress->total);
        count_->setText(widest);
        count_->setFixedWidth(QFontMetrics(Font::varnelBody()).horizontalAdvance(widest) + 3);
        // Replaces the measuring text at once; otherwise the count would claim the full total
        // until the first timeout, 200 ms later.
        tick();
        ticks_->start();
    }

    const std::optional<QString> bytes = working ? std::nullopt : DeleteToastText::bytes(status.outcome);
    if (bytes) say(size_, *bytes);
    size_->setVisible(bytes.has_value());
    if (failed) failures_->setText(DeleteToastText::failuresTitle(status.outcome.failures.size()));
    failures_->setVisible(failed);
    undo_->setVisible(!working && canUndo_);
    dismiss_->setVisible(!working);
    // It lies over the panes of its window: Tab reaches its buttons after
    // theirs, last in the window.
    QWidget* last = window()->previousInFocusChain();
    while (last->focusPolicy() == Qt::NoFocus && last != window()) last = last->previousInFocusChain();
    for (QWidget* stop : std::initializer_list<QWidget*>{failures_, undo_, dismiss_}) {
        // The check avoids placing a button after itself. On a later refresh the dismiss button is
        // usually last already: failures goes behind it, undo behind failures and dismiss behind
        // undo, which restores the same order.
        if (stop != last) setTabOrder(last, stop);
        last = stop;
    }

    setAccessibleDescription(message_->text());
    // The line's new size now, not at the next layout pass: the toast
    // narrows at once as well as it widens.
    parts_->updateGeometry();
    adjustSize();
    resize(sizeHint());
}

void DeleteToast::tick() {
    if (!status_ || !status_->progress) return;
    const DeleteProgress& progress = *status_->progress;
    // Two relaxed reads, not taken together: done may mix two moments.
    const int64_t done = progress.done();
    // The single value read above feeds the meter, its accessible description and the count, so
    // the three agree with each other.
    meter_->setParts({MeterPart{DeleteToastText::fraction(done, progress.total), &Palette::varnel, false}});
    meter_->setAccessibleDescription(DeleteToastText::progressValue(done, progress.total));
    count_->setText(DeleteToastText::progress(done, progress.total));
}

// isHidden() asks whether the count itself was hidden, not whether it is on screen, so the text is
// returned even while the toast or its window isn't visible.
QString DeleteToast::countText() const { return count_->isHidden() ? QString() : count_->text(); }

void DeleteToast::showFailures() {
    if (!status_ || status_->isWorking() || status_->outcome.failures.empty()) return;
    if (popup_) popup_->close();
    auto* popup = new FailuresPopup(this);
    // Closing destroys the popup, which also clears the QPointer in popup_; as a child of the
    // toast it can't outlive it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("delete failures popup"));
    popup->setAccessibleName(QStringLiteral("Failures"));
    popup->setFixedWidth(popupWidth);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    for (const DeleteFailure& failure : DeleteToastText::listed(status_->outcome.failures)) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(1);
        auto* name = new KitText(Formats::display(Paths::lastComponent(failure.path)), Font::varnelBody(), Palette::ink,
                                 Qt::ElideMiddle, popup);
        entry->addWidget(name);
        entry->addWidget(new KitText(QString::fromStdString(failure.reason), Font::varnelCallout(), Palette::inkMuted,
                                     0, Qt::AlignLeft, popup));
        column->addLayout(entry);
    }
    // Every reason in full: the height for the popup's own width (a plain
    // adjustSize would measure the lines at the text's natural width).
    popup->setFixedHeight(column->totalHeightForWidth(popupWidth));
    // Above the button, which sits near the bottom of the map.
    const QPoint top = failures_->mapToGlobal(QPoint(failures_->width() / 2, 0));
    // Centred on the button with a gap of 6. With the button's top middle at (700, 900) and a
    // popup 200 high, it goes to (540, 694) and ends at 894.
    popup->move(top.x() - popup->width() / 2, top.y() - popup->height() - 6);
    popup_ = popup;
    popup->show();
}

void DeleteToast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen, so the outline isn't cut off at the widget's edge. At a height of
    // 40 the capsule is 39.5 high and its radius 19.75, which makes the ends fully round.
    const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = Shapes::continuousRoundedRect(capsule, capsule.height() / 2);
    QColor fill = Palette::surface();
    fill.setAlphaF(0.97f);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(Palette::hairline(), 0.5));
    painter.drawPath(shape);
}

}  // namespace varnel
