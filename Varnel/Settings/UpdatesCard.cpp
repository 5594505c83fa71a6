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
#include "Varnel/Settings/SettingsSymbols.h"
#include "Varnel/Settings/SettingsToggle.h"

namespace varnel {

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
    connect(checks_, &QAbstractButton::toggled, this, [this](bool on) { updates_.setChecksAutomatically(on); });
    connect(installs_, &QAbstractButton::toggled, this, [this](bool on) { updates_.setInstallsAutomatically(on); });
    for (auto changed : {&Updates::canCheckChanged, &Updates::waitingChanged, &Updates::lastCheckedChanged}) {
        connect(&updates_, changed, this, &UpdatesCard::rebuild);
    }
    for (auto changed : {&Updates::checksAutomaticallyChanged, &Updates::installsAutomaticallyChanged}) {
        connect(&updates_, changed, this, &UpdatesCard::follow);
    }
    minute_->setInterval(60'000);
    connect(minute_, &QTimer::timeout, this, &UpdatesCard::rebuild);
    rebuild();
    follow();
}

void UpdatesCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
    minute_->start();
}

void UpdatesCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    minute_->stop();
}

void UpdatesCard::follow() {
    const QSignalBlocker blockChecks(checks_), blockInstalls(installs_);
    checks_->setChecked(updates_.checksAutomatically());
    installs_->setChecked(updates_.installsAutomatically());
    installs_->setEnabled(updates_.checksAutomatically());
    checks_->update();
    installs_->update();
}

void UpdatesCard::rebuild() {
    delete top_;
    top_ = new QWidget(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, top_);
    auto* row = new QHBoxLayout(top_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const bool waiting = updates_.waiting().has_value();
    const SettingsGlyph glyph = waiting ? SettingsGlyph::arrowDownCircleFill : SettingsGlyph::arrowDownCircle;
    auto* icon = new SymbolView(
        [glyph](QPainter& painter, const QPointF& center, qreal size, const QColor& color) {
            drawSettingsGlyph(painter, glyph, center, size, color);
        },
        20, waiting ? Palette::varnel : Palette::inkMuted, top_);
    icon->setProperty("varnelDecorative", true);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new KitText(headline(updates_.waiting(), updates_.lastChecked(), QDateTime::currentDateTimeUtc()),
                              Font::varnelBody(), Palette::ink, 0, Qt::AlignLeft, top_);
    title->setObjectName(QStringLiteral("update state"));
    texts->addWidget(title);
    texts->addWidget(new KitText(QStringLiteral("Varnel shows each new version with its release notes and a link "
                                                "to its download page. Your package manager installs it."),
                                 Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, top_));
    row->addLayout(texts, 1);

    Updates& updates = updates_;
    const VarnelButtonStyle style{waiting ? VarnelButtonStyle::Role::primary : VarnelButtonStyle::Role::plain, false};
    auto* check = style.button(waiting ? QStringLiteral("Show Update…") : QStringLiteral("Check Now"),
                               [&updates] { updates.check(); }, top_);
    check->setObjectName(QStringLiteral("check for updates"));
    check->setEnabled(updates_.canCheck());
    row->addWidget(check, 0, Qt::AlignVCenter);
    top_->show();
    updateGeometry();
}

}  // namespace varnel
