/*
 * Builds the feedback card and keeps its visibility tied to one stored flag. The buttons do not
 * hide the card themselves: they write the flag, the storage's change signal reaches `follow`, and
 * `follow` shows or hides. Cards on the same storage therefore react alike, wherever the click was
 * made. On each resize the card also decides whether its two buttons sit in a row or a column.
 */
#include "Varnel/Workspace/FeedbackCard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Platform/AppStorage.h"

namespace varnel {
namespace {

// A borderless text button in the callout role and the muted colour.
class QuietButton : public QAbstractButton {
public:
    QuietButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setAccessibleName(title);
        setFont(Font::varnelCallout());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // The 4 extra pixels leave 2 on each side of the centred title. The height is that of the
    // kit's buttons, so both line up in a row.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 4, VarnelButtonStyle::height}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (isDown()) painter.setOpacity(0.75);
        QFont font = this->font();
        // The underline is the only sign of focus here, since no ring is drawn.
        font.setUnderline(hasFocus());
        painter.setFont(font);
        painter.setPen(Palette::inkMuted());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

FeedbackCard::FeedbackCard(AppStorage& storage, QWidget* parent) : QWidget(parent), storage_(storage) {
    setObjectName(QStringLiteral("feedback card"));
    setAccessibleName(QStringLiteral("Feedback"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* label = new QHBoxLayout;
    label->setSpacing(8);
    auto* bubble = new SymbolView(QStringLiteral("bubble.left"), 14, Palette::varnel, this);
    bubble->setProperty("varnelDecorative", true);
    label->addWidget(bubble, 0, Qt::AlignVCenter);
    label->addWidget(new KitText(QStringLiteral("How is Varnel so far?"), Font::system(12, QFont::DemiBold),
                                 Palette::ink, 0, Qt::AlignLeft, this),
                     1, Qt::AlignVCenter);
    column->addLayout(label);
    column->addWidget(new KitText(QStringLiteral("Two minutes, anonymous. It tells us what to fix first."),
                                  Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignLeft, this));

    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    // Kept as a `QBoxLayout` because `resizeEvent` turns its direction later, which a
    // `QHBoxLayout` pointer would hide from the reader.
    buttons_ = buttons;
    buttons->setSpacing(8);
    auto* give = VarnelButtonStyle{VarnelButtonStyle::Role::primary, false}.button(
        QStringLiteral("Give Feedback…"),
        [this] {
            Feedback::open();
            storage_.setBoolean(StorageKeys::feedbackCardHidden, true);
        },
        this);
    give->setObjectName(QStringLiteral("feedback card give"));
    give_ = give;
    auto* notNow = new QuietButton(QStringLiteral("Not Now"), this);
    notNow_ = notNow;
    notNow->setObjectName(QStringLiteral("feedback card not now"));
    connect(notNow, &QAbstractButton::clicked, this,
            [this] { storage_.setBoolean(StorageKeys::feedbackCardHidden, true); });
    buttons->addWidget(give, 0, Qt::AlignLeft | Qt::AlignVCenter);
    buttons->addWidget(notNow, 0, Qt::AlignLeft | Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The signal fires for other keys too, so the handler filters by name before it touches the
    // visibility.
    connect(&storage_, &AppStorage::changed, this, [this](const QString& key) {
        if (key == StorageKeys::feedbackCardHidden) follow();
    });
    // The signal reports only later changes, so the stored value has to be applied once here.
    follow();
}

// Without a parent, `show` would open the card as a window of its own, so it is called only when
// there is one. Hiding needs no such test.
void FeedbackCard::follow() {
    if (storage_.boolean(StorageKeys::feedbackCardHidden))
        hide();
    else if (parentWidget())
        show();
}

void FeedbackCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Side by side where both buttons fit whole, else one above the other:
    // a button label is never cut.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    // Buttons of 130 and 60 need 130 + 8 + 60 = 198. A card 240 wide has 240 - 24 = 216 and keeps
    // the row; one 200 wide has 176 and stacks them. The sum uses size hints, not current
    // geometry, so the present direction cannot sway the result.
    const int needed = give_->sizeHint().width() + buttons_->spacing() + notNow_->sizeHint().width();
    const auto direction = needed <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (buttons_->direction() != direction) buttons_->setDirection(direction);
}

void FeedbackCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::varnel();
    fill.setAlphaF(0.12);
    painter.fillPath(Shapes::continuousRoundedRect(rect(), 10), fill);
}

}  // namespace varnel
