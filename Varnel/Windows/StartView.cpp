#include "Varnel/Windows/StartView.h"

#include <exception>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Varnel/Design/AdaptiveGrid.h"
#include "Varnel/Design/DropZone.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/MoreButton.h"
#include "Varnel/Design/TimedText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/FileManager.h"
#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Windows/AppCommands.h"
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
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void add(QWidget* row) { rows_->addWidget(row); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRoundedRect(rect(), 12), Palette::surface());
        for (int index = 0; index + 1 < rows_->count(); ++index) {
            const QWidget* row = rows_->itemAt(index)->widget();
            if (!row) continue;
            painter.fillRect(QRectF(44, row->geometry().bottom() + 0.5, width() - 44, 1), Palette::separator());
        }
    }

private:
    QVBoxLayout* rows_;
};

// A row with its own context menu.
class FolderRow : public QWidget {
public:
    FolderRow(std::function<void(QMenu&)> context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
        setFixedHeight(48);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        context_(menu);
        menu.exec(event->globalPos());
    }

private:
    std::function<void(QMenu&)> context_;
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
            if (FolderDialog::choose(model_, window())) closeLater();
        },
        this);
    chooseFolder_->setObjectName(QStringLiteral("choose folder"));
    chooseFolder_->setAccessibleName(chooseFolder_->text());
    bar->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
    stack->addLayout(bar);

    const bool welcomed = storage_.boolean(StorageKeys::welcomed, false);
    if (!welcomed) {
        chooseFolder_->hide();
        const auto leave = [this] { leaveWelcome(); };
        welcome_ = new WelcomeView(
            model_,
            [this, leave](const std::string& root, const ScanIntent& intent) {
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

    const auto queueRebuild = [this] {
        if (!scroll_ || rebuildQueued_) return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, &StartView::rebuildList, Qt::QueuedConnection);
    };
    for (auto signal : {&AppModel::accessChanged, &AppModel::volumesChanged, &AppModel::disconnectedChanged,
                        &AppModel::foldersChanged, &AppModel::messageChanged, &AppModel::administratorScanChanged}) {
        connect(&model_, signal, this, queueRebuild);
    }
    // The administrator items follow the helper's state.
    connect(&model_.helper(), &PrivilegedHelper::stateChanged, this, queueRebuild);
}

void StartView::leaveWelcome() {
    storage_.setBoolean(StorageKeys::welcomed, true);
    leftWelcome_ = true;
    if (!welcome_) return;
    // The panel may be running one of its own actions: deleted later.
    welcome_->hide();
    welcome_->deleteLater();
    welcome_ = nullptr;
    chooseFolder_->show();
    showList();
}

void StartView::showList() {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("volumes and folders"));
    scroll_->setAccessibleName(tr("Volumes and folders"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBars::thin(*scroll_);
    scroll_->setWidget(makeList());
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll_, 1);
}

void StartView::rebuildList() {
    rebuildQueued_ = false;
    if (!scroll_) return;
    const int position = scroll_->verticalScrollBar()->value();
    QWidget* focused = focusWidget();
    const QString focusedName = focused && scroll_->isAncestorOf(focused) ? focused->objectName() : QString();
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(makeList());
    if (old) {
        old->hide();
        old->deleteLater();
    }
    scroll_->verticalScrollBar()->setValue(position);
    // Keyboard focus stays on the control of the same identity.
    if (!focusedName.isEmpty()) {
        if (auto* again = scroll_->widget()->findChild<QWidget*>(focusedName)) again->setFocus();
    }
}

QWidget* StartView::makeList() {
    auto* page = new ListPage;
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(20, 4, 20, 20);
    list->setSpacing(14);
    list->setAlignment(Qt::AlignTop);

    if (model_.message()) list->addWidget(new KitText(*model_.message(), Font::varnelCallout(), Palette::inkMuted));
    if (removalFailure_) {
        auto* failure = new KitText(*removalFailure_, Font::varnelCallout(), Palette::danger);
        failure->setObjectName(QStringLiteral("removal failure"));
        failure->setAccessibleName(*removalFailure_);
        list->addWidget(failure);
    }

    // The two sections' titles are headings: a screen reader moves by them.
    auto* volumesTitle = new Eyebrow(tr("Volumes"), page);
    volumesTitle->setHeading(true);
    list->addWidget(volumesTitle);
    auto* gridHolder = new QWidget(page);
    auto* grid = new AdaptiveGrid(240, 12, gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    const bool helperReady = model_.helper().isReady();
    const bool administratorBusy = model_.administratorScan().has_value();
    for (const VolumeCard& card : model_.volumes()) {
        grid->addWidget(new VolumeCardView(
            card, helperReady, administratorBusy,
            [this](const std::string& root, const ScanIntent& intent) { request(root, intent); },
            [this](const SavedScan& saved) { askToRemove(saved); }, gridHolder));
    }
    for (const SavedScan& saved : model_.disconnected()) {
        grid->addWidget(new DisconnectedCardView(
            saved, Formats::savedScanName(saved, model_.startupName()),
            [this, saved] { showSaved(saved, ScanIntent::open()); }, [this, saved] { askToRemove(saved); }, gridHolder));
    }
    list->addWidget(gridHolder);

    auto* foldersTitle = new Eyebrow(tr("Folders"), page);
    foldersTitle->setHeading(true);
    list->addWidget(foldersTitle);
    if (model_.folders().empty()) {
        list->addWidget(new DropZone(page));
    } else {
        list->addWidget(makeFolders());
    }
    return page;
}

QWidget* StartView::makeFolders() {
    auto* box = new FolderBox(nullptr);
    for (const SavedScan& saved : model_.folders()) box->add(makeFolderRow(saved));
    return box;
}

QWidget* StartView::makeFolderRow(const SavedScan& saved) {
    using Role = VarnelButtonStyle::Role;
    const QString name = Formats::savedScanName(saved, model_.startupName());
    const QString root = Formats::display(saved.rootPath);
    const QString shownPath = Formats::display(saved.displayPath);
    const bool connected = model_.isPresent(saved);
    const ScanIntent rescan = saved.asAdministrator ? ScanIntent::scanAsAdministrator(name.toStdString(), 0)
                                                    : ScanIntent::scan(name.toStdString(), 0);

    auto* row = new FolderRow(
        [this, saved](QMenu& menu) {
            connect(menu.addAction(tr("Open")), &QAction::triggered, this,
                    [this, saved] { showSaved(saved, ScanIntent::open()); });
            connect(menu.addAction(tr("Remove Saved Scan…")), &QAction::triggered, this,
                    [this, saved] { askToRemove(saved); });
        },
        nullptr);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(12);
    line->addWidget(new SymbolView(QStringLiteral("folder"), 18, Palette::inkMuted, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);  // the two lines centred in the row
    texts->addWidget(new KitText(shownPath, Font::varnelBody(), Palette::ink, Qt::ElideMiddle, row));
    auto* caption = new TimedText([saved, connected](const QDateTime& now) { return folderCaption(saved, connected, now); },
                                  [saved](const QDateTime& now) { return CardTexts::nextChange(saved, now); },
                                  Font::varnelCaption(), Palette::inkMuted, 1);
    caption->setObjectName(QStringLiteral("folder caption ") + Formats::display(saved.rootPath));
    texts->addWidget(caption);
    texts->addStretch(1);
    line->addLayout(texts, 1);

    const auto styled = [row](const QString& title, const QString& id, std::function<void()> action) {
        StyledButton* button = VarnelButtonStyle{Role::plain, false}.button(title, std::move(action), row);
        button->setObjectName(id);
        button->setAccessibleName(title);
        return button;
    };
    line->addWidget(styled(tr("Open"), QStringLiteral("open folder ") + root,
                           [this, saved] { showSaved(saved, ScanIntent::open()); }),
                    0, Qt::AlignVCenter);
    if (connected) {
        line->addWidget(styled(tr("Rescan"), QStringLiteral("rescan folder ") + root,
                               [this, saved, rescan] { showSaved(saved, rescan); }),
                        0, Qt::AlignVCenter);
    }

    auto* menu = new QMenu(row);
    if (connected && model_.helper().isReady() && !saved.asAdministrator) {
        QAction* administrator = menu->addAction(tr("Scan as Administrator…"));
        administrator->setObjectName(QStringLiteral("scan folder as administrator ") + root);
        describeMenuItem(administrator);
        administrator->setEnabled(!model_.administratorScan());
        const QString refusal = AppCommands::administratorRefusal(true, model_.administratorScan().has_value());
        administrator->setToolTip(refusal);
        administrator->setStatusTip(refusal);
        menu->setToolTipsVisible(true);
        const ScanIntent intent = ScanIntent::scanAsAdministrator(name.toStdString(), 0);
        connect(administrator, &QAction::triggered, this, [this, saved, intent] { showSaved(saved, intent); });
    }
    if (connected) {
        const std::string path = saved.rootPath;
        connect(menu->addAction(tr("Show in File Manager")), &QAction::triggered, this,
                [this, path] { FileManager::reveal(path, this); });
    }
    QAction* forget = menu->addAction(tr("Remove Saved Scan…"));
    forget->setObjectName(QStringLiteral("remove folder ") + root);
    connect(forget, &QAction::triggered, this, [this, saved] { askToRemove(saved); });
    auto* more = new MoreButton(menu, row);
    more->setAccessibleName(tr("More for %1").arg(shownPath));
    line->addWidget(more, 0, Qt::AlignVCenter);
    return row;
}

QString StartView::folderCaption(const SavedScan& saved, bool connected, const QDateTime& now) {
    const QString bytes = Formats::bytes(saved.summary.scannedBytes);
    const QString updated = CardTexts::updated(saved, now);
    if (connected) {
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
    return path && open(*path);
}

bool StartView::open(const std::string& path) {
    if (!model_.scanFolder(path)) return false;
    // A folder handed over (on the command line, opened with Varnel or
    // dropped) is a start like any other: the window opened later again
    // lists the scans, that folder's among them, not the welcome panel.
    leaveWelcome();
    closeLater();
    return true;
}

void StartView::askToRemove(const SavedScan& saved) {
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
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    removalDialog_ = dialog;
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm, saved] {
        // Whichever way the dialog went, nothing is being removed any more.
        if (removalDialog_ == dialog) removing_.reset();
        if (dialog->clickedButton() == confirm) remove(saved);
    });
    dialog->open();
}

void StartView::remove(const SavedScan& saved) {
    if (const auto& store = model_.store()) {
        try {
            store->remove(saved);
            removalFailure_.reset();
        } catch (...) {
            // The store removes the record first, so the scan is no longer
            // listed; what is left of its files must not go unmentioned.
            removalFailure_ = tr("The saved scan could not be removed: %1").arg(errorText(std::current_exception()));
        }
    }
    model_.refresh();
    rebuildList();
}

void StartView::closeLater() {
    QPointer<StartView> self(this);
    scheduler_(closeDelay, [self] {
        if (self) self->window()->close();
    });
}

void StartView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::surfaceWindow());
    if (painted_) return;
    painted_ = true;
    Q_EMIT firstPainted();
}

void StartView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void StartView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void StartView::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls() && take(event->mimeData()->urls())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace varnel
