/*
 * Shows the welcome panel or the list of volumes and saved scans, and passes what the user picks
 * to the app model. Model signals queue a single refill, which matches the existing cards and rows
 * to the model's lists by key, lays them out again and renews the tab order. Picking a scan,
 * choosing a folder or dropping one ends in a delayed close of the window. Leaving the welcome
 * panel builds the list, and until then refills are skipped because there is nothing to fill.
 */
#include "Varnel/Windows/StartView.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/AdaptiveGrid.h"
#include "Varnel/Design/DropZone.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/Announcer.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Windows/FolderRowView.h"
#include "Varnel/Windows/KeyedFill.h"
#include "Varnel/Windows/VolumeCardView.h"
#include "Varnel/Windows/WelcomeView.h"
#include "Varnel/Windows/FolderDialog.h"
#include "Varnel/Windows/MenuBar.h"
#include <QMenuBar>
#include "VarnelCore/Paths/Firmlinks.h"

namespace varnel {
namespace {

// The box of folder rows: a rounded surface with a divider under every row
// but the last, inset 44 on its leading side.
class FolderBox : public QWidget {
public:
    explicit FolderBox(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        // The fixed vertical policy holds the box to the height its rows ask for instead of
        // stretching it down the page.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QVBoxLayout* rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRoundedRect(rect(), 12), Palette::surface());
        // Stops one short of the count, so three rows get two dividers and an empty box none.
        for (int index = 0; index + 1 < rows_->count(); ++index) {
            const QWidget* row = rows_->itemAt(index)->widget();
            if (!row) continue;
            // QRect::bottom() is top + height - 1. A row 48 high at the top has bottom 47, so its
            // line runs from 47.5 to 48.5, centred on the edge between the two rows.
            painter.fillRect(QRectF(44, row->geometry().bottom() + 0.5, width() - 44, 1), Palette::separator());
        }
    }

private:
    QVBoxLayout* rows_;
};

// The list's own background, so the scroll area shows the window colour.
class ListPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }
};

}  // namespace

StartView::StartView(AppModel& model, AppStorage& storage, QWidget* parent)
    : QWidget(parent), model_(model), storage_(storage) {
    setWindowTitle(QStringLiteral("Varnel"));
    setMinimumSize(minimumWidth, minimumHeight);
    setAcceptDrops(true);
    scheduler_ = [this](int milliseconds, std::function<void()> dismiss) {
        // With this view as context, the timer does not fire once the view is gone.
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, std::move(dismiss));
    };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The same menu bar as a scan window's, its scan entries disabled.
    stack->setMenuBar((new MenuBar(model_, this, nullptr, nullptr))->bar());
    // The bar at the top stands in for the title bar's subtitle and toolbar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 12, 20, 10);
    bar->setSpacing(12);
    bar->addWidget(new KitText(tr("Choose a disk or folder to scan"), Font::varnelCallout(), Palette::inkMuted, 1), 1,
                   Qt::AlignVCenter);
    chooseFolder_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(
        tr("Choose Folder…"),
        [this] {
            // The window closes only when the dialog reports that a folder was taken; otherwise it
            // stays.
            if (FolderDialog::choose(model_, window())) closeLater();
        },
        this);
    chooseFolder_->setObjectName(QStringLiteral("choose folder"));
    chooseFolder_->setAccessibleName(chooseFolder_->text());
    bar->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
    stack->addLayout(bar);
    // What was wrong with the last path handed over (on the command line,
    // by a second start, dropped), above the welcome panel or the list.
    refused_ = new KitText(QString(), Font::varnelCallout(), Palette::danger);
    refused_->setObjectName(QStringLiteral("folder refused"));
    auto* refusedLine = new QHBoxLayout;
    refusedLine->setContentsMargins(20, 0, 20, 10);
    refusedLine->addWidget(refused_);
    stack->addLayout(refusedLine);
    const auto showRefused = [this] {
        const std::optional<QString>& refused = model_.refusedFolder();
        refused_->setText(refused.value_or(QString()));
        refused_->setAccessibleName(refused_->text());
        refused_->setVisible(refused.has_value());
    };
    // Shows a refusal the model already holds from before this view was made. It is not announced
    // here, only when it changes.
    showRefused();
    connect(&model_, &AppModel::refusedFolderChanged, this, [this, showRefused] {
        showRefused();
        // Said at once: the keyboard stays where it was.
        if (model_.refusedFolder()) Announcer::accessible().announce(*model_.refusedFolder());
    });

    // An absent setting reads as false, so a first run gets the welcome panel.
    const bool welcomed = storage_.boolean(StorageKeys::welcomed, false);
    if (!welcomed) {
        // The panel has its own way to choose a folder; leaveWelcome shows this button again.
        chooseFolder_->hide();
        const auto leave = [this] { leaveWelcome(); };
        welcome_ = new WelcomeView(
            model_,
            [this, leave](const std::string& root, const ScanIntent& intent) {
                // Leaving first stores the welcomed flag and builds the list before the request
                // schedules the close.
                leave();
                request(root, intent);
            },
            [this, leave] {
                leave();
                if (FolderDialog::choose(model_, window())) closeLater();
            },
            leave, this);
        stack->addWidget(welcome_, 1);
    } else {
        showList();
    }

    // The changes of one moment are shown together, once.
    const auto queueFill = [this] {
        // The flag stays set until fillList runs, so three signals in one pass of the event loop
        // give one fill. During the welcome nothing is queued, because showList fills the list
        // itself.
        if (!scroll_ || fillQueued_) return;
        fillQueued_ = true;
        // Queued, so the fill runs after the code that changed the model has returned, and after
        // the other signals it sends.
        QMetaObject::invokeMethod(this, &StartView::fillList, Qt::QueuedConnection);
    };
    for (auto signal : {&AppModel::accessChanged, &AppModel::volumesChanged, &AppModel::disconnectedChanged,
                        &AppModel::foldersChanged, &AppModel::messageChanged, &AppModel::administratorScanChanged}) {
        connect(&model_, signal, this, queueFill);
    }
    // The administrator items follow the helper's state.
    connect(&model_.helper(), &PrivilegedHelper::stateChanged, this, queueFill);
}

void StartView::leaveWelcome() {
    // Written even when no panel is up, since open() calls this in either state.
    storage_.setBoolean(StorageKeys::welcomed, true);
    leftWelcome_ = true;
    // With the panel gone the list already stands; this return keeps a second call from building
    // another.
    if (!welcome_) return;
    // The panel may be running one of its own actions: deleted later.
    welcome_->hide();
    // Deletion waits for the event loop, so the panel is hidden above to leave the screen at once.
    welcome_->deleteLater();
    welcome_ = nullptr;
    chooseFolder_->show();
    showList();
}

// Runs once in the life of the view, either from the constructor or on leaving the welcome panel.
// From then on scroll_ is set, which is what lets refills through.
void StartView::showList() {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("volumes and folders"));
    scroll_->setAccessibleName(tr("Volumes and folders"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBars::thin(*scroll_);
    scroll_->setWidget(makeList());
    // The cast holds because the constructor installed a QVBoxLayout on this view.
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll_, 1);
    // Filled directly, so the list does not wait for the model's next change.
    fillList();
}

// Builds only the fixed parts. The folders title must stay last here, because fillList appends the
// drop zone or the folder box at the end, below it.
QWidget* StartView::makeList() {
    auto* page = new ListPage;
    list_ = new QVBoxLayout(page);
    list_->setContentsMargins(20, 4, 20, 20);
    list_->setSpacing(14);
    list_->setAlignment(Qt::AlignTop);
    // The two sections' titles are headings: a screen reader moves by them.
    volumesTitle_ = new Eyebrow(tr("Volumes"), page);
    volumesTitle_->setHeading(true);
    list_->addWidget(volumesTitle_);
    auto* gridHolder = new QWidget(page);
    grid_ = new AdaptiveGrid(240, 12, gridHolder);
    grid_->setContentsMargins(0, 0, 0, 0);
    list_->addWidget(gridHolder);
    auto* foldersTitle = new Eyebrow(tr("Folders"), page);
    foldersTitle->setHeading(true);
    list_->addWidget(foldersTitle);
    return page;
}

namespace {

// What a card or row stands for, and its view: the volume's scan root, the
// saved scan's id.
const std::string& keyOf(const VolumeCard& card) { return card.id; }
const std::string& keyOf(const VolumeCardView& view) { return view.volume().id; }
const std::string& keyOf(const SavedScan& saved) { return saved.id; }
const std::string& keyOf(const DisconnectedCardView& view) { return view.saved().id; }
const std::string& keyOf(const FolderRowView& row) { return row.saved().id; }

// A view shows the item of the same key.
const auto sameKey = [](const auto* view, const auto& item) { return keyOf(*view) == keyOf(item); };

// Lays `widgets` out in `layout` in their order, in place of what it held.
void placeInOrder(QLayout& layout, const std::vector<QWidget*>& widgets) {
    while (layout.count() > 0) delete layout.takeAt(0);
    // The loop above deleted only the layout items. The widgets themselves live on under their
    // parent, so the same ones can be added again in the new order.
    for (QWidget* widget : widgets) layout.addWidget(widget);
}

}  // namespace

void StartView::fillList() {
    // Cleared before the work, so a change that arrives during the fill can queue another one.
    fillQueued_ = false;
    if (!scroll_) return;
    auto* page = scroll_->widget();
    // The message and the failure of the last removal, above the volumes:
    // each made the first time, then changed in place.
    const auto line = [&](KitText*& text, const std::optional<QString>& words, const Palette::Color& colour, int at) {
        if (words && !text) {
            text = new KitText(*words, Font::varnelCallout(), colour);
            list_->insertWidget(at, text);
        }
        // There has been nothing to say so far, so no label is made.
        if (!text) return;
        if (words) text->setText(*words);
        // A label without words is hidden, not deleted, and keeps its place for the next time.
        text->setVisible(words.has_value());
    };
    line(message_, model_.message() ? std::optional<QString>(*model_.message()) : std::nullopt, Palette::inkMuted, 0);
    const bool madeFailure = !failure_;
    // The title's index is looked up each time because the message may stand above it. With a
    // message the title is at 1 and the failure goes in at 1, between the two; without one it goes
    // in at 0, and a message made later still lands above it.
    line(failure_, removalFailure_, Palette::danger, list_->indexOf(volumesTitle_));
    if (madeFailure && failure_) failure_->setObjectName(QStringLiteral("removal failure"));
    if (failure_) failure_->setAccessibleName(failure_->text());

    // Read once per fill, so all cards and rows show the same helper and scan state.
    const bool helperReady = model_.helper().isReady();
    const bool administratorBusy = model_.administratorScan().has_value();
    QWidget* gridHolder = grid_->parentWidget();
    // Views are matched to volumes by id. The first function makes a view for a volume that has
    // none, the second refreshes one that stays.
    fillKeyed(
        cards_, model_.volumes(), sameKey,
        [&](const VolumeCard& card) {
            return new VolumeCardView(
                card, helperReady, administratorBusy,
                [this](const std::string& root, const ScanIntent& intent) { request(root, intent); },
                [this](const SavedScan& saved) { askToRemove(saved); }, gridHolder);
        },
        [&](VolumeCardView* view, const VolumeCard& card) { view->fill(card, helperReady, administratorBusy); });
    fillKeyed(
        away_, model_.disconnected(), sameKey,
        [&](const SavedScan& saved) {
            return new DisconnectedCardView(
                saved, Formats::savedScanName(saved, model_.startupName()),
                [this](const SavedScan& shown) { showSaved(shown, ScanIntent::open()); },
                [this](const SavedScan& shown) { askToRemove(shown); }, gridHolder);
        },
        [&](DisconnectedCardView* view, const SavedScan& saved) {
            view->fill(saved, Formats::savedScanName(saved, model_.startupName()));
        });
    // Both kinds of card share one grid, volumes first: with two volumes and one disconnected
    // card, the latter comes third.
    std::vector<QWidget*> grid(cards_.begin(), cards_.end());
    grid.insert(grid.end(), away_.begin(), away_.end());
    placeInOrder(*grid_, grid);

    const bool noFolders = model_.folders().empty();
    // The drop zone and the folder box are each made when first needed and then only shown or
    // hidden, so a list that empties and fills again reuses both.
    if (noFolders && !dropZone_) {
        dropZone_ = new DropZone(page);
        list_->addWidget(dropZone_);
    }
    if (!noFolders && !folderBox_) {
        folderBox_ = new FolderBox(page);
        list_->addWidget(folderBox_);
    }
    if (dropZone_) dropZone_->setVisible(noFolders);
    if (folderBox_) folderBox_->setVisible(!noFolders);
    const auto state = [&](const SavedScan& saved) {
        return FolderRowView::State{saved, Formats::savedScanName(saved, model_.startupName()), model_.isPresent(saved),
                                    helperReady, administratorBusy};
    };
    // Must come after the folder box is made, as new rows take it as their parent. A non-empty
    // folder list guarantees that it exists by now.
    fillKeyed(
        rows_, model_.folders(), sameKey,
        [&](const SavedScan& saved) {
            auto* row = new FolderRowView([this](const SavedScan& shown, const ScanIntent& intent) { showSaved(shown, intent); },
                                          [this](const SavedScan& shown) { askToRemove(shown); }, folderBox_);
            // The constructor gets only the callbacks and the parent, so a new row has to be given
            // its record here.
            row->fill(state(saved));
            return row;
        },
        [&](FolderRowView* row, const SavedScan& saved) { row->fill(state(saved)); });
    if (folderBox_) {
        placeInOrder(*static_cast<FolderBox*>(folderBox_)->rows(), std::vector<QWidget*>(rows_.begin(), rows_.end()));
        // The dividers are painted from the rows' places, so the box is repainted once the rows
        // are laid out anew.
        folderBox_->update();
    }
    // Comes last, when the three vectors hold their final views and order.
    orderTabs();
}

// Builds one chain in the order shown on screen, starting at the choose button. Each view is
// handed the control before it and returns the one the next view follows.
void StartView::orderTabs() {
    QWidget* previous = chooseFolder_;
    for (VolumeCardView* card : cards_) previous = card->orderTabs(previous);
    for (DisconnectedCardView* card : away_) previous = card->orderTabs(previous);
    for (FolderRowView* row : rows_) previous = row->orderTabs(previous);
}

QString StartView::folderCaption(const SavedScan& saved, bool connected, const QDateTime& now) {
    const QString bytes = Formats::bytes(saved.summary.scannedBytes);
    const QString updated = CardTexts::updated(saved, now);
    if (connected) {
        // Each case is a whole phrase of its own for translation. Both values go into one arg()
        // call, so a percent sign in the first is not taken for a placeholder of the second.
        return (saved.asAdministrator ? tr("%1 · scanned as administrator %2") : tr("%1 · scanned %2")).arg(bytes, updated);
    }
    return (saved.asAdministrator ? tr("%1 · scanned as administrator %2 · not connected")
                                  : tr("%1 · scanned %2 · not connected"))
        .arg(bytes, updated);
}

void StartView::request(const std::string& rootPath, const ScanIntent& intent) {
    model_.show(model_.key(rootPath), intent);
    closeLater();
}

void StartView::showSaved(const SavedScan& saved, const ScanIntent& intent) {
    model_.show(saved, intent);
    closeLater();
}

bool StartView::take(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return false;
    // Only a local path is ours; OpenEvents keeps its bytes as they are.
    const std::optional<std::string> path = OpenEvents::path(urls.first().toEncoded().toStdString());
    // False when the URL gives no path or the model refuses it; dropEvent then turns the drop
    // down.
    return path && open(*path);
}

bool StartView::open(const std::string& path) {
    // After a refusal the window stays as it was, welcome panel included. The reason appears
    // through refusedFolderChanged.
    if (!model_.scanFolder(path)) return false;
    // A folder handed over (on the command line, opened with Varnel or
    // dropped) is a start like any other: the window opened later again
    // lists the scans, that folder's among them, not the welcome panel.
    leaveWelcome();
    closeLater();
    return true;
}

void StartView::askToRemove(const SavedScan& saved) {
    // Closed before removing_ is set, because the old dialog's finished handler clears removing_
    // and would otherwise wipe the new record.
    if (removalDialog_) removalDialog_->close();
    removing_ = saved;
    auto* dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(QStringLiteral("Varnel"));
    dialog->setText(tr("Remove the saved scan of %1?").arg(Formats::savedScanName(saved, model_.startupName())));
    dialog->setInformativeText(
        tr("Varnel deletes its index of the scan. Nothing on the disk changes, and you can scan it again."));
    QPushButton* confirm = dialog->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm remove"));
    QPushButton* cancel = dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel remove"));
    // Both Enter and Escape keep the scan; removing it takes a deliberate choice of the other
    // button.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    removalDialog_ = dialog;
    // The record is captured by value, since the list may be refilled while the question is open.
    // The dialog check keeps an older dialog from clearing the record of a newer one.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm, saved] {
        // Whichever way the dialog went, nothing is being removed any more.
        if (removalDialog_ == dialog) removing_.reset();
        // Closing the dialog in another way leaves a different button or none here, and nothing is
        // removed.
        if (dialog->clickedButton() == confirm) remove(saved);
    });
    // Returns at once; the answer arrives through the finished handler.
    dialog->open();
}

void StartView::remove(const SavedScan& saved) {
    // Without a store nothing is deleted, and only the refresh and the fill below take place.
    if (const auto& store = model_.store()) {
        try {
            store->remove(saved);
            // A success also takes away the line left by an earlier failure.
            removalFailure_.reset();
        } catch (...) {
            // The store removes the record first, so the scan is no longer
            // listed; what is left of its files must not go unmentioned.
            removalFailure_ = tr("The saved scan could not be removed: %1").arg(errorText(std::current_exception()));
        }
    }
    model_.refresh();
    // Filled directly because the failure text belongs to this view and no model signal reports
    // it. The line therefore appears or goes even when the model's lists stay the same.
    fillList();
}

void StartView::closeLater() {
    QPointer<StartView> self(this);
    // The scheduler can be replaced by one that knows nothing of this view's lifetime, so the
    // guarded pointer is checked before the close.
    scheduler_(closeDelay, [self] {
        // Closes the top-level window, which need not be this widget itself.
        if (self) self->window()->close();
    });
}

void StartView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::surfaceWindow());
    if (painted_) return;
    // Set before the signal goes out, so firstPainted is emitted once in the life of the view,
    // even if a listener causes another paint.
    painted_ = true;
    Q_EMIT firstPainted();
}

void StartView::dragEnterEvent(QDragEnterEvent* event) {
    // Only the presence of URLs is checked while dragging; whether the first one is a folder to
    // scan is settled on the drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void StartView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void StartView::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls() && take(event->mimeData()->urls())) {
        event->acceptProposedAction();
    } else {
        // A drop that was not taken is reported as ignored, so the drag's source does not see it
        // as accepted.
        event->ignore();
    }
}

}  // namespace varnel
