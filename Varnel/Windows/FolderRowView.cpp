/*
 * Builds the row's lasting widgets once in the constructor, then pours each record into them
 * through `fill`, which has to run before the row shows a path or its widgets carry object names.
 * The click handlers read `state_` when they run, so a refill needs no reconnecting. Clicks leave
 * through `show_` with a ScanIntent or through `remove_`; Show in File Manager alone acts
 * directly. `rescan_`, `administrator_` and `reveal_` are null until made, and `fill` goes by that
 * to add each no more than once.
 */
#include "Varnel/Windows/FolderRowView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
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
#include "Varnel/Windows/StartView.h"
#include "Varnel/Windows/VolumeCardView.h"

namespace varnel {

// Both callbacks are called without a test for an empty function, so the caller has to pass real
// ones.
FolderRowView::FolderRowView(Show show, Remove remove, QWidget* parent)
    : QWidget(parent), show_(std::move(show)), remove_(std::move(remove)) {
    setFixedHeight(48);
    line_ = new QHBoxLayout(this);
    line_->setContentsMargins(14, 0, 14, 0);
    line_->setSpacing(12);
    line_->addWidget(new SymbolView(QStringLiteral("folder"), 18, Palette::inkMuted, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);  // the two lines centred in the row
    path_ = new KitText(QString(), Font::varnelBody(), Palette::ink, Qt::ElideMiddle, this);
    texts->addWidget(path_);
    // Both functions read `state_` at each call and keep no copy of the record, so `fill` replaces
    // the record first and calls `tick` after.
    caption_ = new TimedText(
        [this](const QDateTime& now) { return StartView::folderCaption(state_.saved, state_.connected, now); },
        [this](const QDateTime& now) { return CardTexts::nextChange(state_.saved, now); }, Font::varnelCaption(),
        Palette::inkMuted, 1);
    texts->addWidget(caption_);
    texts->addStretch(1);
    line_->addLayout(texts, 1);

    open_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(
        tr("Open"), [this] { show_(state_.saved, ScanIntent::open()); }, this);
    open_->setAccessibleName(open_->text());
    line_->addWidget(open_, 0, Qt::AlignVCenter);

    // The removal entry stays for the row's whole life; `fill` inserts the passing entries before
    // it.
    menu_ = new QMenu(this);
    forget_ = menu_->addAction(tr("Remove Saved Scan…"));
    connect(forget_, &QAction::triggered, this, [this] { remove_(state_.saved); });
    more_ = new MoreButton(menu_, this);
    line_->addWidget(more_, 0, Qt::AlignVCenter);
}

// The copy comes first because the caption's functions and the click handlers read `state_`;
// `saved` below refers to that copy, not to the argument.
void FolderRowView::fill(const State& state) {
    state_ = state;
    const SavedScan& saved = state_.saved;
    const QString root = Formats::display(saved.rootPath);
    const QString shownPath = Formats::display(saved.displayPath);
    path_->setText(shownPath);
    caption_->setObjectName(QStringLiteral("folder caption ") + root);
    caption_->tick();
    open_->setObjectName(QStringLiteral("open folder ") + root);

    if (state_.connected && !rescan_) {
        rescan_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(
            tr("Rescan"),
            [this] {
                const std::string name = state_.name.toStdString();
                // A record scanned as administrator is rescanned the same way, so a rescan does
                // not quietly drop to fewer rights.
                show_(state_.saved, state_.saved.asAdministrator ? ScanIntent::scanAsAdministrator(name, 0)
                                                                 : ScanIntent::scan(name, 0));
            },
            this);
        rescan_->setAccessibleName(rescan_->text());
        // The icon, the texts and Open hold places 0, 1 and 2 of the line, so Rescan goes in at 3
        // and pushes the More button to 4.
        line_->insertWidget(line_->indexOf(open_) + 1, rescan_, 0, Qt::AlignVCenter);
    }
    if (rescan_) {
        rescan_->setObjectName(QStringLiteral("rescan folder ") + root);
        // The keyboard on Rescan as it hides stays on the row, on Open.
        const bool focused = rescan_->hasFocus();
        // The focus is read before this call: hiding a focused widget makes Qt pass the focus on,
        // and the test would then be false.
        rescan_->setVisible(state_.connected);
        if (focused && !state_.connected) open_->setFocus(Qt::OtherFocusReason);
    }

    // The menu's items in their order: administrator, file manager, removal.
    const bool administrator = state_.connected && state_.helperReady && !saved.asAdministrator;
    // A record already scanned as administrator gets no such entry, since its Rescan does the
    // same.
    if (administrator && !administrator_) {
        administrator_ = new QAction(tr("Scan as Administrator…"), menu_);
        describeMenuItem(administrator_);
        menu_->setToolTipsVisible(true);
        connect(administrator_, &QAction::triggered, this, [this] {
            show_(state_.saved, ScanIntent::scanAsAdministrator(state_.name.toStdString(), 0));
        });
        // On a first connected fill `reveal_` is still null, so this entry lands before the
        // removal; `reveal_` then goes in between the two, which keeps the order.
        menu_->insertAction(reveal_ ? reveal_ : forget_, administrator_);
    } else if (!administrator && administrator_) {
        // Deleting an action also takes it out of the menu; the null lets a later fill make it
        // anew.
        delete administrator_;
        administrator_ = nullptr;
    }
    if (administrator_) {
        administrator_->setObjectName(QStringLiteral("scan folder as administrator ") + root);
        // While a scan as administrator runs, the entry stays visible but disabled, with the
        // refusal as its tip.
        administrator_->setEnabled(!state_.administratorBusy);
        const QString refusal = AppCommands::administratorRefusal(true, state_.administratorBusy);
        administrator_->setToolTip(refusal);
        administrator_->setStatusTip(refusal);
    }
    if (state_.connected && !reveal_) {
        reveal_ = new QAction(tr("Show in File Manager"), menu_);
        connect(reveal_, &QAction::triggered, this, [this] { FileManager::reveal(state_.saved.rootPath, this); });
        menu_->insertAction(forget_, reveal_);
    } else if (!state_.connected && reveal_) {
        delete reveal_;
        reveal_ = nullptr;
    }
    forget_->setObjectName(QStringLiteral("remove folder ") + root);
    more_->setAccessibleName(tr("More for %1").arg(shownPath));
}

// `rescan_` is handed on as it stands, null before the first connected fill, so the chain has to
// be set again once that fill has made the button.
QWidget* FolderRowView::orderTabs(QWidget* previous) { return chainTabs(previous, {open_, rescan_, more_}); }

// `exec` runs its own event loop, so the row may be refilled while this menu is up; the handlers
// then act on the newer record.
void FolderRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    connect(menu.addAction(tr("Open")), &QAction::triggered, this, [this] { show_(state_.saved, ScanIntent::open()); });
    connect(menu.addAction(tr("Remove Saved Scan…")), &QAction::triggered, this, [this] { remove_(state_.saved); });
    menu.exec(event->globalPos());
}

}  // namespace varnel
