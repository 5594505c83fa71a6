#include "Varnel/Settings/HelperCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Helper/PrivilegedHelper.h"

namespace varnel {
namespace {

// The start check's small indeterminate indicator: a quarter arc going
// round once a second, only while it is shown.
class CheckingIndicator : public QWidget {
public:
    explicit CheckingIndicator(QWidget* parent = nullptr) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(16, 16);
        setObjectName(QStringLiteral("helper checking"));
        setAccessibleName(QStringLiteral("Checking"));
        timer_->setInterval(40);
        connect(timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 14) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_->start(); }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor track = Palette::inkMuted();
        track.setAlphaF(0.25);
        painter.setPen(QPen(track, 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(Palette::inkMuted(), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -angle_ * 16, 90 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace

HelperCard::HelperCard(PrivilegedHelper& helper, QWidget* parent) : QWidget(parent), helper_(helper) {
    setObjectName(QStringLiteral("helper card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    for (auto changed : {&PrivilegedHelper::stateChanged, &PrivilegedHelper::noteChanged,
                         &PrivilegedHelper::checkingChanged, &PrivilegedHelper::startsChanged}) {
        connect(&helper_, changed, this, &HelperCard::rebuild);
    }
    rebuild();
}

void HelperCard::rebuild() {
    // Made again from the helper each time: the card keeps nothing of its own.
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    using Case = HelperState::Case;
    const Case state = helper_.state().which;
    const bool ready = state == Case::ready;
    auto* icon = new SymbolView(ready ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill"), 18,
                                ready ? Palette::varnel : Palette::inkMuted, content_);
    icon->setObjectName(ready ? QStringLiteral("helper lock open") : QStringLiteral("helper lock"));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* explanation = new KitText(helper_.explanation(), Font::varnelBody(), Palette::ink, 0, Qt::AlignLeft, content_);
    explanation->setObjectName(QStringLiteral("helper state"));
    column->addWidget(explanation);
    if (const auto note = helper_.note()) {
        auto* noteText = new KitText(*note, Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, content_);
        noteText->setObjectName(QStringLiteral("helper note"));
        column->addWidget(noteText);
    }
    row->addLayout(column, 1);

    const VarnelButtonStyle primary{VarnelButtonStyle::Role::primary, false};
    const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};
    auto button = [this](const VarnelButtonStyle& style, const QString& title, const QString& id,
                         std::function<void()> action) {
        auto* made = style.button(title, std::move(action), content_);
        made->setObjectName(id);
        return made;
    };
    PrivilegedHelper& helper = helper_;
    switch (state) {
    case Case::notRegistered:
        row->addWidget(button(primary, QStringLiteral("Set Up Helper…"), QStringLiteral("set up helper"),
                              [&helper] { helper.registerHelper(); }),
                       0, Qt::AlignVCenter);
        break;
    case Case::needsApproval:
        // No settings pane to send the user to: systemd starts the units
        // again once the administrator password is given.
        row->addWidget(button(plain, QStringLiteral("Turn On Helper"), QStringLiteral("turn on helper"),
                              [&helper] { helper.approve(); }),
                       0, Qt::AlignVCenter);
        break;
    case Case::ready:
        if (helper_.starts() == false) {
            auto* buttons = new QVBoxLayout;
            buttons->setSpacing(6);
            buttons->addWidget(button(primary, QStringLiteral("Set Up Again"), QStringLiteral("set up helper again"),
                                      [&helper] { helper.setUpAgain(); }),
                               0, Qt::AlignRight);
            buttons->addWidget(button(plain, QStringLiteral("Remove Helper"), QStringLiteral("remove helper"),
                                      [&helper] { helper.unregister(); }),
                               0, Qt::AlignRight);
            row->addLayout(buttons);
        } else if (helper_.checking()) {
            row->addWidget(new CheckingIndicator(content_), 0, Qt::AlignVCenter);
        } else {
            row->addWidget(button(plain, QStringLiteral("Remove Helper"), QStringLiteral("remove helper"),
                                  [&helper] { helper.unregister(); }),
                           0, Qt::AlignVCenter);
        }
        break;
    case Case::notInstalledSystemWide:
    case Case::unavailable: break;
    }
    content_->show();
    updateGeometry();
}

}  // namespace varnel
