/*
 * Turns a volume record or a saved scan into a card for the start window and keeps it current.
 * Both constructors build the widgets and end in `fill`, which stores the record and sets texts,
 * meter and visibility from it; later updates take the same path. Click handlers and timed lines
 * read the stored record rather than the constructor's arguments, so `fill` stores it before it
 * refreshes anything. The meter's parts come from free functions that touch no widget, and the tab
 * order is chained in a separate call.
 */
#include "Varnel/Windows/VolumeCardView.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

#include <QApplication>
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

// Must start from the same instant as `updated`; otherwise the line would refresh at moments when
// its text does not turn over.
qint64 nextChange(const SavedScan& saved, const QDateTime& now) {
    return Formats::relativeDateNextChange(QDateTime::fromSecsSinceEpoch(saved.updated), now);
}

}  // namespace CardTexts

// With previous P and stops {more, null, open, rescan} this links P to more, more to open and open
// to rescan, and returns rescan. With a null `previous` the first existing stop simply starts the
// chain. The returned stop is what a next call continues from.
QWidget* chainTabs(QWidget* previous, std::initializer_list<QWidget*> stops) {
    for (QWidget* stop : stops) {
        if (!stop) continue;
        if (previous) QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    return previous;
}

namespace VolumeCardParts {
namespace {

// The share of the whole that a part must exceed to stay: on a 500 GB volume, 1 GB or less is left
// out.
constexpr double smallest = 0.002;

// The kind parts of a summary, largest first, ties in kind order.
std::vector<MeterPart> kindParts(const ScanSummary& summary, double whole) {
    std::vector<std::pair<uint8_t, int64_t>> pairs;
    for (Kind kind : allKinds) {
        if (const auto bytes = summary.bytes(kind)) pairs.emplace_back(uint8_t(kind), *bytes);
    }
    // The sort has to be stable: kinds of equal size then keep the order of `allKinds`, as they
    // were gathered.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<MeterPart> parts;
    for (const auto& [raw, bytes] : pairs) parts.push_back({double(bytes) / whole, &Palette::kind(raw), false});
    return parts;
}

std::vector<MeterPart> keepVisible(std::vector<MeterPart> parts) {
    // Written as "not greater", so a part of exactly 0.002 goes, and so would a fraction that is
    // not a number. The remaining parts keep their order.
    std::erase_if(parts, [](const MeterPart& part) { return !(part.fraction > smallest); });
    return parts;
}

bool hasKindBytes(const SavedScan& saved) { return saved.summary.kindBytes.has_value(); }

}  // namespace

int64_t freeBytes(const VolumeCard& volume) { return VolumeCards::freeBytes(volume); }

bool isLow(const VolumeCard& volume) { return VolumeCards::isLow(volume); }

// For a capacity of 1000 with 600 used, kinds of 300 and 200, 80 of system and other volumes and 1
// unaccounted, the parts are 0.3, 0.2 and 0.08; the last, 0.001, is dropped. Kind figures date
// from the saved scan, so the parts need not add up to used ÷ capacity.
std::vector<MeterPart> volume(const VolumeCard& volume) {
    // Tested first, so low space replaces the kinds even when a scan is saved. This division has
    // no guard of its own: it relies on `isLow` being false for a capacity below 1, as the header
    // states.
    if (isLow(volume)) return {{double(volume.used) / double(volume.capacity), &Palette::danger, false}};
    const double whole = double(std::max<int64_t>(volume.capacity, 1));
    if (!volume.saved || !hasKindBytes(*volume.saved)) return {{double(volume.used) / whole, &Palette::inkMuted, false}};
    const ScanSummary& summary = volume.saved->summary;
    std::vector<MeterPart> parts = kindParts(summary, whole);
    // Added after the sort, so this part and the next follow the kinds even when they are larger.
    parts.push_back({double(summary.systemVolumeBytes + summary.otherVolumesBytes) / whole, &Palette::kindSystem, false});
    parts.push_back({double(summary.unaccountedBytes) / whole, &Palette::kindOther, true});
    return keepVisible(std::move(parts));
}

std::vector<MeterPart> disconnected(const SavedScan& saved) {
    if (!hasKindBytes(saved)) return {};
    // There is no volume record to take a capacity from here, so the whole comes from the scan's
    // own summary, raised to 1 if it is 0.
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

// The name over its detail, beside the drive symbol: the three made empty
// for `fill` to set.
struct CardHeader {
    QHBoxLayout* line;
    SymbolView* symbol;
    KitText* name;
    KitText* detail;
};

CardHeader header(Card& card, const QString& symbol, QWidget* trailing) {
    QHBoxLayout* line = row(card, 10);
    CardHeader made{line, new SymbolView(symbol, 24, Palette::inkMuted, &card),
                new KitText(QString(), Font::varnelHeadline(), Palette::ink, 1),
                new KitText(QString(), Font::varnelCaption(), Palette::inkMuted, 1)};
    line->addWidget(made.symbol, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(made.name);
    names->addWidget(made.detail);
    line->addLayout(names, 1);
    if (trailing) line->addWidget(trailing, 0, Qt::AlignVCenter);
    return made;
}

StyledButton* button(VarnelButtonStyle::Role role, const QString& title, const QString& id, std::function<void()> action,
                     QWidget* parent) {
    StyledButton* made = VarnelButtonStyle{role, true}.button(title, std::move(action), parent);
    made->setObjectName(id);
    made->setAccessibleName(title);
    return made;
}

// Exactly "externaldrive" gives the external symbol; any other value, an empty one included, falls
// back to the internal drive.
QString driveSymbol(const VolumeCard& volume) {
    return volume.symbol == "externaldrive" ? QStringLiteral("externaldrive") : QStringLiteral("internaldrive");
}

}  // namespace

// Object names set here keep the first root, so a card may be refilled only with records of the
// same volume. `buttons_` must exist before the closing `fill`, which puts the state's buttons
// into it.
VolumeCardView::VolumeCardView(const VolumeCard& volume, bool helperReady, bool administratorBusy, ShowAction show,
                               std::function<void(const SavedScan&)> remove, QWidget* parent)
    : Card(14, parent), show_(std::move(show)), remove_(std::move(remove)), menu_(new QMenu(this)) {
    const QString root = Formats::display(volume.scanRoot);
    // The More menu: its first two items stay, the removal comes and goes.
    asAdministrator_ = menu_->addAction(QString());
    asAdministrator_->setObjectName(QStringLiteral("scan as administrator ") + root);
    describeMenuItem(asAdministrator_);
    // QMenu does not show its items' tool tips by default; without this the refusal set in `fill`
    // would not appear there.
    menu_->setToolTipsVisible(true);
    connect(asAdministrator_, &QAction::triggered, this, [this] {
        // Reads `volume_` at the click; the constructor's `volume` is a reference that may be gone
        // by then.
        show_(volume_.scanRoot, ScanIntent::scanAsAdministrator(volume_.name, volume_.used));
    });
    QAction* reveal = menu_->addAction(tr("Show in File Manager"));
    connect(reveal, &QAction::triggered, this, [this] { FileManager::reveal(volume_.scanRoot, this); });
    more_ = new MoreButton(menu_, this);
    more_->setObjectName(QStringLiteral("more ") + root);

    const CardHeader made = header(*this, driveSymbol(volume), more_);
    headerLine_ = made.line;
    symbol_ = made.symbol;
    name_ = made.name;
    detail_ = made.detail;

    meter_ = new Meter({}, 10, this);
    add(meter_);

    QHBoxLayout* figures = row(*this, 8);
    used_ = new KitText(QString(), Font::varnelCallout(), Palette::ink, 1);
    figures->addWidget(used_);
    figures->addStretch(1);
    free_ = new KitText(QString(), Font::varnelCallout(), Palette::inkMuted, 1, Qt::AlignRight);
    figures->addWidget(free_);

    // Symbol and text share one widget, so a single `setVisible` in `fill` shows or hides the
    // whole warning.
    warning_ = new QWidget(this);
    auto* warning = new QHBoxLayout(warning_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 14, Palette::danger, warning_), 0,
                       Qt::AlignVCenter);
    lowText_ = new KitText(QString(), Font::varnelCallout(), Palette::danger, 1);
    lowText_->setObjectName(QStringLiteral("low space ") + root);
    warning->addWidget(lowText_, 1);
    content()->addWidget(warning_);

    // "Scanned 58 seconds ago" ticks while the card shows.
    scanned_ = new TimedText(
        [this](const QDateTime& now) {
            if (!volume_.saved) return QString();
            QString scanned = tr("Scanned");
            if (volume_.saved->asAdministrator) scanned += tr(" as administrator");
            return scanned + QLatin1Char(' ') + CardTexts::updated(*volume_.saved, now);
        },
        [this](const QDateTime& now) {
            // Without a scan nothing can age: the largest int in milliseconds, about 24.8 days,
            // puts the next change far off.
            return volume_.saved ? CardTexts::nextChange(*volume_.saved, now) : qint64(std::numeric_limits<int>::max());
        },
        Font::varnelCaption(), Palette::inkMuted, 1);
    add(scanned_);
    notScanned_ = new KitText(tr("Not scanned yet"), Font::varnelCaption(), Palette::inkMuted, 1);
    add(notScanned_);
    buttons_ = row(*this, 8);
    fill(volume, helperReady, administratorBusy);
}

void VolumeCardView::fill(const VolumeCard& volume, bool helperReady, bool administratorBusy) {
    // Stored first, because the tick below and the click handlers read `volume_`.
    volume_ = volume;
    const QString name = Formats::display(volume.name);
    const QString root = Formats::display(volume.scanRoot);
    setAccessibleName(name);

    asAdministrator_->setText(administratorBusy ? tr("Scanning as Administrator…") : tr("Scan as Administrator…"));
    asAdministrator_->setEnabled(helperReady && !administratorBusy);
    const QString refusal = AppCommands::administratorRefusal(helperReady, administratorBusy);
    asAdministrator_->setToolTip(refusal);
    asAdministrator_->setStatusTip(refusal);
    // `forget_` doubles as the flag that separator and item are in the menu, so repeated fills
    // with a saved scan add them once.
    if (volume.saved && !forget_) {
        forgetSeparator_ = menu_->addSeparator();
        forget_ = menu_->addAction(tr("Remove Saved Scan…"));
        forget_->setObjectName(QStringLiteral("remove ") + root);
        connect(forget_, &QAction::triggered, this, [this] {
            if (volume_.saved) remove_(*volume_.saved);
        });
    } else if (!volume.saved && forget_) {
        // Deleting a QAction takes it out of the menu. Both pointers are cleared so that a later
        // scan makes the pair anew.
        delete forgetSeparator_;
        delete forget_;
        forgetSeparator_ = forget_ = nullptr;
    }
    more_->setAccessibleName(tr("More for %1").arg(name));

    if (symbol_->name() != driveSymbol(volume)) {
        auto* symbol = new SymbolView(driveSymbol(volume), 24, Palette::inkMuted, this);
        // `replaceWidget` hands back the old layout item, which the caller owns, but leaves the
        // old widget alive. Hence two deletes, the widget's after it has left the layout.
        delete headerLine_->replaceWidget(symbol_, symbol);
        delete symbol_;
        symbol_ = symbol;
    }
    name_->setText(name);
    detail_->setText(Formats::display(volume.detail));

    meter_->setParts(VolumeCardParts::volume(volume));
    meter_->setAccessibleName(tr("%1 used space").arg(name));
    const QString free = Formats::bytes(VolumeCardParts::freeBytes(volume));
    used_->setText(tr("%1 used").arg(Formats::bytes(volume.used)));
    free_->setText(tr("%1 free").arg(free));
    const bool low = VolumeCardParts::isLow(volume);
    lowText_->setText(tr("Low on space: %1 free").arg(free));
    lowText_->setAccessibleName(lowText_->text());
    warning_->setVisible(low);

    scanned_->setVisible(volume.saved.has_value());
    if (volume.saved) scanned_->tick();
    notScanned_->setVisible(!volume.saved);

    // The buttons of a state are made when it first comes; the others hide.
    using Role = VarnelButtonStyle::Role;
    if (!volume.saved && !scan_) {
        scan_ = button(Role::primary, tr("Scan"), QStringLiteral("scan ") + root,
                       [this] { show_(volume_.scanRoot, ScanIntent::scan(volume_.name, volume_.used)); }, this);
        // Place 0 matters when Open and Rescan were made earlier and the saved scan has since
        // gone: Scan still comes before them.
        buttons_->insertWidget(0, scan_);
    }
    if (volume.saved && !open_) {
        open_ = button(Role::primary, tr("Open"), QStringLiteral("open ") + root,
                       [this] { show_(volume_.scanRoot, ScanIntent::open()); }, this);
        rescan_ = button(Role::plain, tr("Rescan"), QStringLiteral("rescan ") + root, [this] {
            // A rescan repeats the way of the saved scan: one made as administrator is asked for
            // as administrator again.
            const bool administrator = volume_.saved && volume_.saved->asAdministrator;
            show_(volume_.scanRoot, administrator ? ScanIntent::scanAsAdministrator(volume_.name, volume_.used)
                                                  : ScanIntent::scan(volume_.name, volume_.used));
        }, this);
        buttons_->addWidget(open_);
        buttons_->addWidget(rescan_);
    }
    // Taken before the visibility changes below, because Qt moves the focus off a widget as it
    // hides, and the button that had it could then no longer be told. Focus outside this card is
    // dropped on the next line and left alone.
    QWidget* focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) focused = nullptr;
    if (scan_) scan_->setVisible(!volume.saved);
    if (open_) open_->setVisible(volume.saved.has_value());
    if (rescan_) rescan_->setVisible(volume.saved.has_value());
    // The keyboard on a button that went stays on the card's first button.
    if (focused && focused->isHidden()) (volume.saved ? open_ : scan_)->setFocus(Qt::OtherFocusReason);
}

// Buttons not made yet are null and skipped, so the chain has to be set again after a `fill` that
// made some.
QWidget* VolumeCardView::orderTabs(QWidget* previous) { return chainTabs(previous, {more_, scan_, open_, rescan_}); }

// This card has a single state, so both buttons are made here; `fill` comes last because it needs
// the name, meter and timed line.
DisconnectedCardView::DisconnectedCardView(const SavedScan& saved, const QString& title, SavedAction open,
                                           SavedAction remove, QWidget* parent)
    : Card(14, parent), open_(std::move(open)), remove_(std::move(remove)) {
    using Role = VarnelButtonStyle::Role;
    const QString root = Formats::display(saved.rootPath);
    const CardHeader made = header(*this, QStringLiteral("externaldrive.badge.xmark"), nullptr);
    name_ = made.name;
    made.detail->setText(tr("Not connected"));
    meter_ = new Meter({}, 10, this);
    add(meter_);
    found_ = new TimedText(
        [this](const QDateTime& now) {
            // The two-value `arg` fills both places in one pass, so a percent sign in the first
            // text cannot be taken for a place marker.
            return tr("%1 found · scanned %2")
                .arg(Formats::bytes(saved_.summary.scannedBytes), CardTexts::updated(saved_, now));
        },
        [this](const QDateTime& now) { return CardTexts::nextChange(saved_, now); }, Font::varnelCallout(), Palette::ink,
        1);
    add(found_);
    add(new KitText(tr("Opens read-only until the drive is connected."), Font::varnelCaption(), Palette::inkMuted));
    QHBoxLayout* buttons = row(*this, 8);
    openButton_ = button(Role::plain, tr("Open"), QStringLiteral("open ") + root, [this] { open_(saved_); }, this);
    removeButton_ = button(Role::plain, tr("Remove…"), QStringLiteral("remove ") + root, [this] { remove_(saved_); }, this);
    buttons->addWidget(openButton_);
    buttons->addWidget(removeButton_);
    fill(saved, title);
}

void DisconnectedCardView::fill(const SavedScan& saved, const QString& title) {
    // Stored before the tick at the end, so that the timed line is not rebuilt from the old
    // record.
    saved_ = saved;
    setAccessibleName(tr("%1, not connected").arg(title));
    name_->setText(title);
    meter_->setParts(VolumeCardParts::disconnected(saved));
    meter_->setAccessibleName(tr("%1 as last scanned").arg(title));
    found_->tick();
}

QWidget* DisconnectedCardView::orderTabs(QWidget* previous) { return chainTabs(previous, {openButton_, removeButton_}); }

}  // namespace varnel
