/*
 * Keeps a fixed set of widgets in step with the Updates object. State flows in by two paths:
 * refresh() rewrites the icons, headline and button, and follow() copies the two settings into the
 * toggles. User changes flow out through the toggles' signals and the button's click. follow()
 * blocks those signals while it writes, so a value read from Updates is not sent back to it. The
 * minute timer runs only between a show and a hide event.
 */
#include "Varnel/Settings/UpdatesCard.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/Updates.h"
#include "Varnel/Settings/SettingsToggle.h"

namespace varnel {

// A waiting version wins over the check time: with "2.1" waiting the result is "Varnel 2.1 is
// available", whatever lastChecked holds. The current time is passed in, so this function reads no
// clock itself.
QString UpdatesCard::headline(const std::optional<QString>& waiting, const std::optional<QDateTime>& lastChecked,
                              const QDateTime& now) {
    if (waiting) return QStringLiteral("Varnel %1 is available").arg(*waiting);
    if (!lastChecked) return QStringLiteral("Not checked yet");
    return QStringLiteral("Last checked ") + Formats::relativeDate(*lastChecked, now);
}

UpdatesCard::UpdatesCard(Updates& updates, QWidget* parent)
    : QWidget(parent), updates_(updates), minute_(new QTimer(this)) {
    setObjectName(QStringLiteral("updates card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    checks_ = new SettingsToggle(QStringLiteral("Check for updates automatically"), this);
    checks_->setObjectName(QStringLiteral("check automatically"));
    // On Linux the package manager installs: the most a found update can do
    // without asking is to show itself.
    installs_ = new SettingsToggle(QStringLiteral("Show each update as soon as it is found"), this);
    installs_->setObjectName(QStringLiteral("install automatically"));
    column->addWidget(checks_);
    column->addWidget(installs_);
    // The toggles are still unset here; follow() gives them their first values with signals
    // blocked, so building the card writes no setting.
    connect(checks_, &QAbstractButton::toggled, this, [this](bool on) { updates_.setChecksAutomatically(on); });
    connect(installs_, &QAbstractButton::toggled, this, [this](bool on) { updates_.setInstallsAutomatically(on); });
    // The braced list needs one common type, so a signal with a different signature has to be
    // connected separately.
    for (auto changed : {&Updates::canCheckChanged, &Updates::waitingChanged, &Updates::lastCheckedChanged}) {
        connect(&updates_, changed, this, &UpdatesCard::refresh);
    }
    for (auto changed : {&Updates::checksAutomaticallyChanged, &Updates::installsAutomaticallyChanged}) {
        connect(&updates_, changed, this, &UpdatesCard::follow);
    }
    minute_->setInterval(60'000);
    connect(minute_, &QTimer::timeout, this, &UpdatesCard::refresh);
    // build() comes first because refresh() dereferences the icons, title and button it creates.
    build();
    refresh();
    follow();
}

void UpdatesCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer stood still while the card was hidden, so the relative date may be long out of
    // date by now.
    refresh();
    minute_->start();
}

void UpdatesCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    minute_->stop();
}

void UpdatesCard::follow() {
    // Held to the end of the function. Without the blockers, setChecked() would emit toggled and
    // write the value just read back into Updates.
    const QSignalBlocker blockChecks(checks_), blockInstalls(installs_);
    checks_->setChecked(updates_.checksAutomatically());
    installs_->setChecked(updates_.installsAutomatically());
    // Only the enabled state depends on the first setting; the second keeps its check mark while
    // disabled and shows it again when checks are turned back on.
    installs_->setEnabled(updates_.checksAutomatically());
    // Repaints are requested by hand because, with signals blocked, nothing listening to toggled
    // learns of the new state.
    checks_->update();
    installs_->update();
}

void UpdatesCard::build() {
    auto* top = new QWidget(this);
    // The constructor has already added the toggles, so index 0 puts this row above them. The cast
    // holds only while the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, top);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    icon_ = new SymbolView(QStringLiteral("arrow.down.circle.ring"), 20, Palette::inkMuted, top);
    waitingIcon_ = new SymbolView(QStringLiteral("arrow.down.circle.fill"), 20, Palette::varnel, top);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(waitingIcon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new KitText(QString(), Font::varnelBody(), Palette::ink, 0, Qt::AlignLeft, top);
    title_->setObjectName(QStringLiteral("update state"));
    texts->addWidget(title_);
    texts->addWidget(new KitText(QStringLiteral("Varnel shows each new version with its release notes and a link "
                                                "to its download page. Your package manager installs it."),
                                 Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, top));
    row->addLayout(texts, 1);

    // Capturing this reference binds the lambda to the Updates object itself, not to the local
    // name, so it stays valid after build() returns for as long as Updates lives.
    Updates& updates = updates_;
    check_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(
        QStringLiteral("Check Now"), [&updates] { updates.check(); }, top);
    check_->setObjectName(QStringLiteral("check for updates"));
    row->addWidget(check_, 0, Qt::AlignVCenter);
}

// Works out everything from the current state and creates no widgets, so it can be run at any time
// after build() and as often as needed.
void UpdatesCard::refresh() {
    const bool waiting = updates_.waiting().has_value();
    icon_->setVisible(!waiting);
    waitingIcon_->setVisible(waiting);
    title_->setText(headline(updates_.waiting(), updates_.lastChecked(), QDateTime::currentDateTimeUtc()));
    check_->setText(waiting ? QStringLiteral("Show Update\u2026") : QStringLiteral("Check Now"));
    check_->setButtonStyle({waiting ? VarnelButtonStyle::Role::primary : VarnelButtonStyle::Role::plain, false});
    check_->setEnabled(updates_.canCheck());
    // The new texts may need a different size, so the surrounding layout is told to ask again.
    updateGeometry();
}

}  // namespace varnel
