/*
 * Builds the helper's row once and then shows or hides its parts to match the helper's state. The
 * constructor lays out the parts, connects the helper's four change signals to refresh() and calls
 * it once for the starting state. A button only calls the helper; what comes of it reaches the
 * card through those signals and refresh(). The card and its buttons keep references to the
 * helper, which must therefore outlive them. CheckingIndicator runs its own timer, so showing or
 * hiding it is all that refresh() has to do.
 */
#include "Varnel/Settings/HelperCard.h"

#include <functional>
#include <initializer_list>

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
            // 14 degrees every 40 ms make a full turn in about 26 ticks, or 1.03 seconds. The
            // remainder keeps the angle below 360: 350 + 14 = 364 becomes 4.
            angle_ = (angle_ + 14) % 360;
            update();
        });
    }

protected:
    // Show and hide events also come when a parent widget is shown or hidden, so an indicator in a
    // closed window does not keep waking the program.
    void showEvent(QShowEvent*) override { timer_->start(); }
    void hideEvent(QHideEvent*) override { timer_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a ring 12 wide in the 16-pixel square. The pen is 2 wide and reaches 1
        // past the ring, so its edge is not cut off.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor track = Palette::inkMuted();
        track.setAlphaF(0.25);
        painter.setPen(QPen(track, 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(Palette::inkMuted(), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, counterclockwise from three o'clock. The
        // minus sign makes the arc go round clockwise, and 90 * 16 is its quarter turn.
        painter.drawArc(ring, -angle_ * 16, 90 * 16);
    }

private:
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace

namespace {

QWidget* lock(const QString& symbol, const Palette::Color& color, const QString& name, QWidget* parent) {
    auto* icon = new SymbolView(symbol, 18, color, parent);
    icon->setObjectName(name);
    icon->setProperty("varnelDecorative", true);
    return icon;
}

}  // namespace

HelperCard::HelperCard(PrivilegedHelper& helper, QWidget* parent) : QWidget(parent), helper_(helper) {
    setObjectName(QStringLiteral("helper card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* content = new QWidget(this);
    layout->addWidget(content);
    row_ = new QHBoxLayout(content);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);

    // Every part in its place and in Tab order; refresh() shows those the
    // state asks for. A hidden part takes no room and no spacing.
    lock_ = lock(QStringLiteral("lock.fill"), Palette::inkMuted, QStringLiteral("helper lock"), content);
    lockOpen_ = lock(QStringLiteral("lock.open.fill"), Palette::varnel, QStringLiteral("helper lock open"), content);
    row_->addWidget(lock_, 0, Qt::AlignVCenter);
    row_->addWidget(lockOpen_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    explanation_ = new KitText(QString(), Font::varnelBody(), Palette::ink, 0, Qt::AlignLeft, content);
    explanation_->setObjectName(QStringLiteral("helper state"));
    column->addWidget(explanation_);
    note_ = new KitText(QString(), Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, content);
    note_->setObjectName(QStringLiteral("helper note"));
    column->addWidget(note_);
    // The text column alone has a stretch, so it takes the spare width and keeps the controls at
    // the trailing edge.
    row_->addLayout(column, 1);

    const VarnelButtonStyle primary{VarnelButtonStyle::Role::primary, false};
    const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};
    auto button = [content](const VarnelButtonStyle& style, const QString& title, const QString& id,
                            std::function<void()> action) {
        auto* made = style.button(title, std::move(action), content);
        made->setObjectName(id);
        return made;
    };
    // Capturing the reference parameter refers to the helper itself, not to the parameter, so the
    // action still works after the constructor has returned.
    setUp_ = button(primary, QStringLiteral("Set Up Helper…"), QStringLiteral("set up helper"),
                    [&helper] { helper.registerHelper(); });
    row_->addWidget(setUp_, 0, Qt::AlignVCenter);
    // No settings pane to send the user to: systemd starts the units
    // again once the administrator password is given.
    turnOn_ = button(plain, QStringLiteral("Turn On Helper"), QStringLiteral("turn on helper"),
                     [&helper] { helper.approve(); });
    row_->addWidget(turnOn_, 0, Qt::AlignVCenter);
    again_ = new QVBoxLayout;
    again_->setSpacing(6);
    setUpAgain_ = button(primary, QStringLiteral("Set Up Again"), QStringLiteral("set up helper again"),
                         [&helper] { helper.setUpAgain(); });
    again_->addWidget(setUpAgain_, 0, Qt::AlignRight);
    row_->addLayout(again_);
    checking_ = new CheckingIndicator(content);
    row_->addWidget(checking_, 0, Qt::AlignVCenter);
    // Last in the row, or under Set Up Again: refresh() moves it.
    remove_ = button(plain, QStringLiteral("Remove Helper"), QStringLiteral("remove helper"),
                     [&helper] { helper.unregister(); });
    row_->addWidget(remove_, 0, Qt::AlignVCenter);
    // The explanation is not in this list because it shows in every state. refresh() sets the
    // visibility of each part listed here.
    for (QWidget* part : std::initializer_list<QWidget*>{lock_, lockOpen_, note_, setUp_, turnOn_, setUpAgain_,
                                                         checking_, remove_}) {
        part->hide();
    }

    // The signals can stand in one list because they have the same type. One slot serves them all,
    // since refresh() reads everything anew and does not need to know which one changed.
    for (auto changed : {&PrivilegedHelper::stateChanged, &PrivilegedHelper::noteChanged,
                         &PrivilegedHelper::checkingChanged, &PrivilegedHelper::startsChanged}) {
        connect(&helper_, changed, this, &HelperCard::refresh);
    }
    // The signals tell only of later changes, so the present state is read once by hand.
    refresh();
}

// Reads the helper's present values and sets the whole card from them, keeping nothing between
// calls, so it can run any number of times and after any of the signals.
void HelperCard::refresh() {
    using Case = HelperState::Case;
    const Case state = helper_.state().which;
    const bool ready = state == Case::ready;
    lock_->setVisible(!ready);
    lockOpen_->setVisible(ready);
    explanation_->setText(helper_.explanation());
    const auto note = helper_.note();
    // With no note the label keeps its old text and is only hidden.
    if (note) note_->setText(*note);
    note_->setVisible(note.has_value());

    // A failed start takes precedence over a running check. When the helper is ready, starts() is
    // false and checking() is true, Set Up Again and Remove Helper show and the indicator does
    // not.
    const bool doesNotStart = ready && helper_.starts() == false;
    const bool checking = ready && !doesNotStart && helper_.checking();
    setUp_->setVisible(state == Case::notRegistered);
    turnOn_->setVisible(state == Case::needsApproval);
    setUpAgain_->setVisible(doesNotStart);
    checking_->setVisible(checking);
    // Under Set Up Again when the helper does not start, else on its own
    // at the end of the row.
    if (doesNotStart && again_->indexOf(remove_) < 0) {
        // The indexOf() test lets the move happen only when the button is not there yet, so
        // repeated refreshes leave it alone. It leaves one layout before it joins the other, and
        // its parent widget stays the same throughout.
        row_->removeWidget(remove_);
        again_->addWidget(remove_, 0, Qt::AlignRight);
    } else if (!doesNotStart && row_->indexOf(remove_) < 0) {
        again_->removeWidget(remove_);
        // Appending is enough to restore its place, since the constructor adds it last too.
        row_->addWidget(remove_, 0, Qt::AlignVCenter);
    }
    remove_->setVisible(ready && !checking);
    // Placed now, shown or not, as a card made afresh would be.
    row_->activate();
    // A longer sentence or another set of buttons can change the card's size, and the layouts
    // around it have to ask for it again.
    updateGeometry();
}

}  // namespace varnel
