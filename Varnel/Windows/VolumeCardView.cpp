#include "Varnel/Windows/VolumeCardView.h"

#include <algorithm>
#include <array>

#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/MoreButton.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/TimedText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Platform/FileManager.h"
#include "Varnel/Windows/AppCommands.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

namespace CardTexts {

QString updated(const SavedScan& saved) { return updated(saved, QDateTime::currentDateTime()); }

QString updated(const SavedScan& saved, const QDateTime& now) {
    return Formats::relativeDate(QDateTime::fromSecsSinceEpoch(saved.updated), now);
}

qint64 nextChange(const SavedScan& saved, const QDateTime& now) {
    return Formats::relativeDateNextChange(QDateTime::fromSecsSinceEpoch(saved.updated), now);
}

}  // namespace CardTexts

namespace VolumeCardParts {
namespace {

constexpr double smallest = 0.002;

// The kind parts of a summary, largest first, ties in kind order.
std::vector<MeterPart> kindParts(const ScanSummary& summary, double whole) {
    std::vector<std::pair<uint8_t, int64_t>> pairs;
    for (Kind kind : allKinds) {
        if (const auto bytes = summary.bytes(kind)) pairs.emplace_back(uint8_t(kind), *bytes);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<MeterPart> parts;
    for (const auto& [raw, bytes] : pairs) parts.push_back({double(bytes) / whole, &Palette::kind(raw), false});
    return parts;
}

std::vector<MeterPart> keepVisible(std::vector<MeterPart> parts) {
    std::erase_if(parts, [](const MeterPart& part) { return !(part.fraction > smallest); });
    return parts;
}

bool hasKindBytes(const SavedScan& saved) { return saved.summary.kindBytes.has_value(); }

}  // namespace

int64_t freeBytes(const VolumeCard& volume) { return VolumeCards::freeBytes(volume); }

bool isLow(const VolumeCard& volume) { return VolumeCards::isLow(volume); }

std::vector<MeterPart> volume(const VolumeCard& volume) {
    if (isLow(volume)) return {{double(volume.used) / double(volume.capacity), &Palette::danger, false}};
    const double whole = double(std::max<int64_t>(volume.capacity, 1));
    if (!volume.saved || !hasKindBytes(*volume.saved)) return {{double(volume.used) / whole, &Palette::inkMuted, false}};
    const ScanSummary& summary = volume.saved->summary;
    std::vector<MeterPart> parts = kindParts(summary, whole);
    parts.push_back({double(summary.systemVolumeBytes + summary.otherVolumesBytes) / whole, &Palette::kindSystem, false});
    parts.push_back({double(summary.unaccountedBytes) / whole, &Palette::kindOther, true});
    return keepVisible(std::move(parts));
}

std::vector<MeterPart> disconnected(const SavedScan& saved) {
    if (!hasKindBytes(saved)) return {};
    return keepVisible(kindParts(saved.summary, double(std::max<int64_t>(saved.summary.wholeBytes, 1))));
}

}  // namespace VolumeCardParts

namespace {

// A row of a card's content, `spacing` apart, centred vertically.
QHBoxLayout* row(Card& card, int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    card.content()->addLayout(layout);
    return layout;
}

// The name over its detail, beside the drive symbol.
void header(Card& card, const QString& symbol, const QString& name, const QString& detail, QWidget* trailing) {
    QHBoxLayout* line = row(card, 10);
    line->addWidget(new SymbolView(symbol, 24, Palette::inkMuted, &card), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new KitText(name, Font::varnelHeadline(), Palette::ink, 1));
    names->addWidget(new KitText(detail, Font::varnelCaption(), Palette::inkMuted, 1));
    line->addLayout(names, 1);
    if (trailing) line->addWidget(trailing, 0, Qt::AlignVCenter);
}

StyledButton* button(VarnelButtonStyle::Role role, const QString& title, const QString& id, std::function<void()> action,
                     QWidget* parent) {
    StyledButton* made = VarnelButtonStyle{role, true}.button(title, std::move(action), parent);
    made->setObjectName(id);
    made->setAccessibleName(title);
    return made;
}

}  // namespace

VolumeCardView::VolumeCardView(const VolumeCard& volume, bool helperReady, bool administratorBusy, ShowAction show,
                               std::function<void(const SavedScan&)> remove, QWidget* parent)
    : Card(14, parent), menu_(new QMenu(this)) {
    using Role = VarnelButtonStyle::Role;
    const QString name = Formats::display(volume.name);
    const QString root = Formats::display(volume.scanRoot);
    setAccessibleName(name);
    const std::string scanRoot = volume.scanRoot;
    const ScanIntent scan = ScanIntent::scan(volume.name, volume.used);
    const ScanIntent administrator = ScanIntent::scanAsAdministrator(volume.name, volume.used);

    // The More menu.
    QAction* asAdministrator = menu_->addAction(administratorBusy ? tr("Scanning as Administrator…")
                                                                  : tr("Scan as Administrator…"));
    asAdministrator->setObjectName(QStringLiteral("scan as administrator ") + root);
    describeMenuItem(asAdministrator);
    asAdministrator->setEnabled(helperReady && !administratorBusy);
    const QString refusal = AppCommands::administratorRefusal(helperReady, administratorBusy);
    asAdministrator->setToolTip(refusal);
    asAdministrator->setStatusTip(refusal);
    menu_->setToolTipsVisible(true);
    connect(asAdministrator, &QAction::triggered, this, [show, scanRoot, administrator] { show(scanRoot, administrator); });
    QAction* reveal = menu_->addAction(tr("Show in File Manager"));
    connect(reveal, &QAction::triggered, this, [this, scanRoot] { FileManager::reveal(scanRoot, this); });
    if (volume.saved) {
        menu_->addSeparator();
        QAction* forget = menu_->addAction(tr("Remove Saved Scan…"));
        forget->setObjectName(QStringLiteral("remove ") + root);
        const SavedScan saved = *volume.saved;
        connect(forget, &QAction::triggered, this, [remove, saved] { remove(saved); });
    }
    auto* more = new MoreButton(menu_, this);
    more->setObjectName(QStringLiteral("more ") + root);
    more->setAccessibleName(tr("More for %1").arg(name));

    header(*this, volume.symbol == "externaldrive" ? QStringLiteral("externaldrive") : QStringLiteral("internaldrive"), name,
           Formats::display(volume.detail), more);

    auto* meter = new Meter(VolumeCardParts::volume(volume), 10, this);
    meter->setAccessibleName(tr("%1 used space").arg(name));
    add(meter);

    const bool low = VolumeCardParts::isLow(volume);
    const QString free = Formats::bytes(VolumeCardParts::freeBytes(volume));
    QHBoxLayout* figures = row(*this, 8);
    figures->addWidget(new KitText(tr("%1 used").arg(Formats::bytes(volume.used)), Font::varnelCallout(), Palette::ink, 1));
    figures->addStretch(1);
    figures->addWidget(new KitText(tr("%1 free").arg(free), Font::varnelCallout(), Palette::inkMuted, 1, Qt::AlignRight));

    if (low) {
        QHBoxLayout* warning = row(*this, 6);
        warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 14, Palette::danger, this), 0, Qt::AlignVCenter);
        auto* text = new KitText(tr("Low on space: %1 free").arg(free), Font::varnelCallout(), Palette::danger, 1);
        text->setObjectName(QStringLiteral("low space ") + root);
        text->setAccessibleName(text->text());
        warning->addWidget(text, 1);
    }

    if (volume.saved) {
        // "Scanned 58 seconds ago" ticks while the card shows.
        QString scanned = tr("Scanned");
        if (volume.saved->asAdministrator) scanned += tr(" as administrator");
        const SavedScan saved = *volume.saved;
        add(new TimedText([saved, scanned](const QDateTime& now) {
            return scanned + QLatin1Char(' ') + CardTexts::updated(saved, now);
        },
                          [saved](const QDateTime& now) { return CardTexts::nextChange(saved, now); },
                          Font::varnelCaption(), Palette::inkMuted, 1));
    } else {
        add(new KitText(tr("Not scanned yet"), Font::varnelCaption(), Palette::inkMuted, 1));
    }

    QHBoxLayout* buttons = row(*this, 8);
    if (!volume.saved) {
        buttons->addWidget(button(Role::primary, tr("Scan"), QStringLiteral("scan ") + root,
                                  [show, scanRoot, scan] { show(scanRoot, scan); }, this));
    } else {
        const ScanIntent rescan = volume.saved->asAdministrator ? administrator : scan;
        buttons->addWidget(button(Role::primary, tr("Open"), QStringLiteral("open ") + root,
                                  [show, scanRoot] { show(scanRoot, ScanIntent::open()); }, this));
        buttons->addWidget(button(Role::plain, tr("Rescan"), QStringLiteral("rescan ") + root,
                                  [show, scanRoot, rescan] { show(scanRoot, rescan); }, this));
    }
}

DisconnectedCardView::DisconnectedCardView(const SavedScan& saved, const QString& title, std::function<void()> open,
                                           std::function<void()> remove, QWidget* parent)
    : Card(14, parent) {
    using Role = VarnelButtonStyle::Role;
    const QString root = Formats::display(saved.rootPath);
    setAccessibleName(tr("%1, not connected").arg(title));
    header(*this, QStringLiteral("externaldrive.badge.xmark"), title, tr("Not connected"), nullptr);
    auto* meter = new Meter(VolumeCardParts::disconnected(saved), 10, this);
    meter->setAccessibleName(tr("%1 as last scanned").arg(title));
    add(meter);
    const QString found = Formats::bytes(saved.summary.scannedBytes);
    add(new TimedText(
        [saved, found](const QDateTime& now) {
            return tr("%1 found · scanned %2").arg(found, CardTexts::updated(saved, now));
        },
                      [saved](const QDateTime& now) { return CardTexts::nextChange(saved, now); },
                      Font::varnelCallout(), Palette::ink, 1));
    add(new KitText(tr("Opens read-only until the drive is connected."), Font::varnelCaption(), Palette::inkMuted));
    QHBoxLayout* buttons = row(*this, 8);
    buttons->addWidget(button(Role::plain, tr("Open"), QStringLiteral("open ") + root, std::move(open), this));
    buttons->addWidget(button(Role::plain, tr("Remove…"), QStringLiteral("remove ") + root, std::move(remove), this));
}

}  // namespace varnel
