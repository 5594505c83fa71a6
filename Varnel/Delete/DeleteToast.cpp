#include "Varnel/Delete/DeleteToast.h"

#include <QAbstractButton>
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
#include "Varnel/Design/VarnelButtonStyle.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {
namespace {

constexpr qreal semibold = 1.3;

// The borderless xmark that dismisses the toast.
class DismissButton final : public QAbstractButton {
public:
    explicit DismissButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("dismiss delete"));
        setAccessibleName(QStringLiteral("Dismiss"));
        setToolTip(QStringLiteral("Dismiss"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.6 : 1);
        drawDeleteGlyph(painter, DeleteGlyph::xmark, QRectF(rect()).center(), 10, Palette::inkMuted(), semibold);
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
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

KitText* oneLine(const QString& text, const Palette::Color& color, QWidget* parent) {
    auto* label = new KitText(text, Font::varnelBody(), color, 1, Qt::AlignLeft, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setFixedWidth(label->sizeHint().width());
    return label;
}

}  // namespace

DeleteToast::DeleteToast(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)), ticks_(new QTimer(this)) {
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
}

void DeleteToast::show(const DeleteStatus& status, bool canUndo) {
    status_ = status;
    canUndo_ = canUndo;
    rebuild();
    QWidget::show();
}

QSize DeleteToast::sizeHint() const { return {row_->sizeHint().width(), toastHeight}; }

void DeleteToast::rebuild() {
    if (popup_) popup_->close();
    if (parts_) {
        parts_->hide();
        parts_->deleteLater();
    }
    meter_ = nullptr;
    count_ = nullptr;
    failures_ = nullptr;
    ticks_->stop();
    parts_ = new QWidget(this);
    auto* line = new QHBoxLayout(parts_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    const DeleteStatus& status = *status_;
    const bool working = status.isWorking();
    const bool failed = !working && !status.outcome.failures.empty();

    QWidget* icon = nullptr;
    if (working && !status.progress) icon = new DeleteSpinner(parts_);
    else if (working) icon = new DeleteSymbol(DeleteGlyph::trash, 13, Palette::varnel, semibold, parts_);
    else if (failed) icon = new DeleteSymbol(DeleteGlyph::warning, 13, Palette::danger, semibold, parts_);
    else icon = new DeleteSymbol(DeleteGlyph::checkmark, 13, Palette::varnel, semibold, parts_);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* message = oneLine(DeleteToastText::message(status), Palette::ink, parts_);
    message->setObjectName(QStringLiteral("delete message"));
    line->addWidget(message, 0, Qt::AlignVCenter);

    if (working && status.progress) {
        auto* progress = new QHBoxLayout;
        progress->setSpacing(8);
        meter_ = new Meter({}, 6, parts_);
        meter_->setFixedWidth(meterWidth);
        meter_->setAccessibleName(QStringLiteral("Delete progress"));
        progress->addWidget(meter_, 0, Qt::AlignVCenter);
        // Wide enough for the total on both sides, so the toast keeps its width.
        // As wide as its widest text, so the toast keeps its width.
        const QString widest = DeleteToastText::progress(status.progress->total, status.progress->total);
        count_ = new KitText(widest, Font::varnelBody(), Palette::inkMuted, Qt::ElideMiddle, parts_, Qt::AlignRight);
        count_->setObjectName(QStringLiteral("delete count"));
        count_->setFixedWidth(QFontMetrics(Font::varnelBody()).horizontalAdvance(widest) + 3);
        progress->addWidget(count_, 0, Qt::AlignVCenter);
        line->addLayout(progress);
        tick();
        ticks_->start();
    }
    if (!working) {
        if (auto bytes = DeleteToastText::bytes(status.outcome)) {
            auto* size = oneLine(*bytes, Palette::inkMuted, parts_);
            size->setObjectName(QStringLiteral("delete size"));
            line->addWidget(size, 0, Qt::AlignVCenter);
        }
        const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};
        if (failed) {
            failures_ = plain.button(DeleteToastText::failuresTitle(status.outcome.failures.size()),
                                     [this] { showFailures(); }, parts_);
            failures_->setObjectName(QStringLiteral("delete failures"));
            line->addWidget(failures_, 0, Qt::AlignVCenter);
        }
        if (canUndo_) {
            auto* undo = plain.button(QStringLiteral("Undo Ctrl+Z"), [this] { Q_EMIT undoRequested(); }, parts_);
            undo->setObjectName(QStringLiteral("undo"));
            line->addWidget(undo, 0, Qt::AlignVCenter);
        }
        auto* dismiss = new DismissButton(parts_);
        connect(dismiss, &QAbstractButton::clicked, this, [this] { Q_EMIT dismissRequested(); });
        line->addWidget(dismiss, 0, Qt::AlignVCenter);
    }
    row_->addWidget(parts_);
    // Made while the toast may be on show: a new child must be shown itself.
    parts_->show();
    setAccessibleDescription(message->text());
    adjustSize();
    resize(sizeHint());
}

void DeleteToast::tick() {
    if (!status_ || !status_->progress || !meter_) return;
    const DeleteProgress& progress = *status_->progress;
    // Two relaxed reads, not taken together: done may mix two moments.
    const int64_t done = progress.done();
    meter_->setParts({MeterPart{DeleteToastText::fraction(done, progress.total), &Palette::varnel, false}});
    meter_->setAccessibleDescription(DeleteToastText::progressValue(done, progress.total));
    count_->setText(DeleteToastText::progress(done, progress.total));
}

QString DeleteToast::countText() const { return count_ ? count_->text() : QString(); }

void DeleteToast::showFailures() {
    if (!status_ || status_->isWorking() || !failures_) return;
    if (popup_) popup_->close();
    auto* popup = new FailuresPopup(this);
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
    popup->move(top.x() - popup->width() / 2, top.y() - popup->height() - 6);
    popup_ = popup;
    popup->show();
}

void DeleteToast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = Shapes::continuousRoundedRect(capsule, capsule.height() / 2);
    QColor fill = Palette::surface();
    fill.setAlphaF(0.97f);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(Palette::hairline(), 0.5));
    painter.drawPath(shape);
}

}  // namespace varnel
