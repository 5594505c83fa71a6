/*
 * Builds a main window around one scan model and keeps its page, toolbar, titles and clock in step
 * with that model. The static factory registers the model and starts it before construction;
 * build() then makes the views, connects the model's signals and applies the state reached so far.
 * From there a change of running, open or opening goes through showState(), which picks one of
 * three stacked pages, while lesser changes refresh just the toolbar and titles. Zoomed folder
 * names travel through scene storage under the window's encoded key, and the closing flags decide
 * whether they survive. The destructor must take down the views before it releases the model they
 * refer to.
 */
#include "Varnel/Windows/ScanWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Windows/ExploreCommands.h"
#include "Varnel/Windows/SceneStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Windows/NotScannedView.h"
#include "Varnel/Windows/OpeningView.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/AppCommands.h"
#include "Varnel/Windows/MenuBar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/WindowParts.h"

namespace varnel {
namespace {

// The window's background under every content.
class WindowBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }
};

// A toolbar that draws nothing of its own: its one widget paints the bar.
class PlainToolBar : public QToolBar {
public:
    using QToolBar::QToolBar;

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

ScanWindow* ScanWindow::make(AppModel& app, AppStorage& storage, const ScanWindowKey& key,
                             const std::optional<ScanIntent>& intent, ModelFactory makeModel, QWidget* parent) {
    // Not a child of the window: a model whose scan still runs outlives it.
    ScanModel* model = makeModel ? makeModel(app, key) : new ScanModel(app, key);
    // Pairs with the detach() in the destructor, so a model handed straight to the constructor
    // must have been attached by its caller.
    app.attach(model);
    // The scan or the open starts before the toolbar and the views are
    // built: it runs on the pool while they are made, and they read the
    // model as they find it.
    if (intent) {
        model->perform(*intent);
    } else {
        model->perform(ScanIntent::open());
        // The names come from the same key and entry that storePath() writes. With nothing stored,
        // value() yields an invalid variant, which is passed on to storedFolders() as it is.
        model->reopen(ScanTitles::storedFolders(SceneStorage(storage, key.encoded()).value(QLatin1String(folderKey))));
    }
    return new ScanWindow(app, storage, model, parent);
}

// The key is taken from the model, so window and model cannot disagree about the target. build()
// comes last because it fills stack_ and, through showState(), may start clockTimer_.
ScanWindow::ScanWindow(AppModel& app, AppStorage& storage, ScanModel* model, QWidget* parent)
    : QMainWindow(parent), app_(app), storage_(storage), key_(model->key()), model_(model),
      stack_(new QStackedWidget), clockTimer_(new QTimer(this)),
      clock_(QDateTime::currentDateTime()) {
    setMinimumSize(minimumWidth, minimumHeight);
    setWindowTitle(QStringLiteral("Varnel"));
    auto* background = new WindowBackground;
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout hands the stack to the background widget, and setCentralWidget() hands that to
    // the window, so the parentless stack_ gets an owner here.
    layout->addWidget(stack_);
    setCentralWidget(background);
    stack_->setObjectName(QStringLiteral("scan window content"));
    stack_->setAccessibleName(QStringLiteral("Scan"));


    // 30 seconds become 30,000 ms. The timer is only configured here; showState() starts and stops
    // it.
    clockTimer_->setInterval(clockSeconds * 1000);
    connect(clockTimer_, &QTimer::timeout, this, [this] { setClock(QDateTime::currentDateTime()); });
    build();
}

ScanWindow::~ScanWindow() {
    // The window no longer follows its model, and the views that read it go first.
    disconnect(model_, nullptr, this, nullptr);
    // The map sends its own signals, so cutting the model's connections alone would still let a
    // path change reach storePath() during teardown.
    disconnect(&model_->map(), nullptr, this, nullptr);
    // Left to QWidget's destructor, the pages and the toolbar would go after this body has ended,
    // when the model they hold by reference has already been released.
    delete stack_;
    delete bar_;
    app_.detach(model_);
    model_->close();
    model_->release();
    // The style caches what it paints for this window's views (header
    // sections, frames) under keys that hold the identity of their palettes,
    // which no later window shares: left in the process-wide pixmap cache they
    // would add up, window after window, to its whole limit.
    QPixmapCache::clear();
}

ScanWindow::Content ScanWindow::content(const ScanModel* model) {
    // Running and open are tested before opening, so a model that is opening one scan while
    // another is still open keeps the scan page.
    if (model->running() || model->open()) return Content::scan;
    if (model->opening()) return Content::opening;
    return Content::notScanned;
}

// Answers from the page actually in the stack, not from the model, so it reports what showState()
// last applied.
ScanWindow::Content ScanWindow::shownContent() const {
    QWidget* current = stack_->currentWidget();
    if (current == scanView_) return Content::scan;
    if (current == opening_) return Content::opening;
    return Content::notScanned;
}

QWidget* ScanWindow::contentWidget() const { return stack_; }

QMessageBox* ScanWindow::helperAlert() const { return alert_; }

bool ScanWindow::canClose() const { return !model_->running(); }

void ScanWindow::dismiss() {
    // Must be set before close(), which delivers closeEvent() synchronously and would otherwise be
    // refused while a scan runs. Scene storage is still cleared on this route, unlike when
    // quitting.
    dismissing_ = true;
    close();
}

void ScanWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is taken only without modifiers and while the map has a light set; otherwise it goes
    // on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && model_ && model_->map().light()) {
        model_->map().escape();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ScanWindow::closeEvent(QCloseEvent* event) {
    // Tested first, so quitting passes both the running check and the clearing of scene storage
    // below.
    if (quitting_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // A refused close returns before anything is cleared, so the window stays open with its stored
    // folders intact.
    if (!dismissing_ && !canClose()) {
        event->ignore();
        return;
    }
    // A window the user closes is not restored, nor are its folders.
    SceneStorage(storage_, key_.encoded()).clear();
    QMainWindow::closeEvent(event);
}

void ScanWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange arrives on losing the front as well as on gaining it, hence the
    // isActiveWindow() test. The saved scan is followed only if closeIfChangedOnDisk() returned
    // false.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && model_ && !model_->closeIfChangedOnDisk())
        model_->followSavedScan();
}

bool ScanWindow::openPath(const std::string& path) { return app_.scanFolder(path); }

void ScanWindow::build() {
    toolbar_ = new ScanToolbar(*model_, [this] { dismiss(); });
    bar_ = new PlainToolBar(this);
    bar_->setObjectName(QStringLiteral("toolbar"));
    bar_->setMovable(false);
    bar_->setFloatable(false);
    // With this policy and the hidden toggle action, the main window's usual toolbar menu offers
    // no way to hide the bar.
    bar_->setContextMenuPolicy(Qt::PreventContextMenu);
    bar_->toggleViewAction()->setVisible(false);
    bar_->setContentsMargins(0, 0, 0, 0);
    bar_->layout()->setContentsMargins(0, 0, 0, 0);
    bar_->layout()->setSpacing(0);
    bar_->addWidget(toolbar_);
    addToolBar(Qt::TopToolBarArea, bar_);
    bar_->show();

    // Made before the menu bar, which needs this view's item actions.
    scanView_ = new ScanView(*model_);
    menus_ = new MenuBar(app_, this, model_, &scanView_->actions());
    setMenuBar(menus_->bar());
    // File ▸ Close Window (Ctrl+W) is the window's close, blocked while a scan runs.
    closeAction_ = menus_->appCommands().closeWindow;
    opening_ = new OpeningView(*model_);
    notScanned_ = new NotScannedView(*model_);
    stack_->addWidget(scanView_);
    stack_->addWidget(opening_);
    stack_->addWidget(notScanned_);
    stack_->setAccessibleName(Formats::display(model_->targetTitle()));

    for (auto changed : {&ScanModel::runningChanged, &ScanModel::openChanged, &ScanModel::openingChanged}) {
        connect(model_, changed, this, &ScanWindow::showState);
    }
    // None of these signals alters what content() looks at, so the page and the clock timer are
    // left alone.
    for (auto changed : {&ScanModel::progressChanged, &ScanModel::rescanningChanged, &ScanModel::readOnlyChanged,
                         &ScanModel::startingAdministratorScanChanged, &ScanModel::showSidebarChanged,
                         &ScanModel::showInspectorChanged, &ScanModel::messageChanged}) {
        connect(model_, changed, this, [this] {
            toolbar_->refresh();
            showTitles();
        });
    }
    connect(model_, &ScanModel::askingHelperChanged, this, &ScanWindow::askAboutHelper);
    connect(toolbar_, &ScanToolbar::searchSubmitted, scanView_, &ScanView::focusResults);
    connect(toolbar_, &ScanToolbar::searchEnded, scanView_, &ScanView::focusList);
    explore_ = &menus_->exploreCommands();
    connect(explore_, &ExploreCommands::viewChosen, scanView_, &ScanView::focusView);
    connect(&model_->map(), &MapState::pathChanged, this, &ScanWindow::storePath);

    // The model was started before these connections existed, so its earlier signals went unheard.
    // Both calls read its present state to catch up.
    showState();
    askAboutHelper();
}

void ScanWindow::showState() {
    const Content wanted = content(model_);
    QWidget* page = notScanned_;
    switch (wanted) {
    case Content::scan: page = scanView_; break;
    case Content::opening: page = opening_; break;
    case Content::notScanned: page = notScanned_; break;
    }
    if (stack_->currentWidget() != page) stack_->setCurrentWidget(page);
    if (wanted == Content::scan) {
        // Restarting an active timer on every state change would keep pushing its next tick back.
        // After a pause clock_ is stale, so it is renewed before the first tick.
        if (!clockTimer_->isActive()) {
            clock_ = QDateTime::currentDateTime();
            clockTimer_->start();
        }
    } else {
        clockTimer_->stop();
    }
    closeAction_->setEnabled(canClose());
    if (toolbar_) {
        toolbar_->setFull(wanted == Content::scan);
        toolbar_->refresh();
    }
    showTitles();
}

ScanTitles::State ScanWindow::titleState() const {
    ScanTitles::State state;
    // Running and open are filled independently, so during a rescan of an open scan both can be
    // set; ScanTitles decides which one counts.
    if (const auto& running = model_->running()) {
        state.running = ScanTitles::Running{running->title, running->used, running->asAdministrator};
    }
    if (const auto& progress = model_->progress()) state.progressBytes = progress->bytes;
    if (const auto& open = model_->open()) state.open = ScanTitles::Open{open->saved, open->space, model_->isReadOnly()};
    return state;
}

void ScanWindow::showTitles() {
    if (!model_) return;
    QString title, subtitle;
    if (content(model_) == Content::scan) {
        const ScanTitles::State state = titleState();
        title = ScanTitles::title(state, app_.startupName());
        // clock_ can trail the current time by up to one timer interval, about 30 seconds, as it
        // is not renewed on each call.
        subtitle = ScanTitles::subtitle(state, QDateTime::currentDateTime(), clock_);
    } else {
        title = Formats::display(model_->targetTitle());
        subtitle = Formats::display(key_.rootPath);
    }
    setWindowTitle(title);
    if (toolbar_) toolbar_->setTitles(title, subtitle);
}

void ScanWindow::setClock(const QDateTime& clock) {
    clock_ = clock;
    showTitles();
}

std::vector<std::string> ScanWindow::storedFolders() const {
    return ScanTitles::storedFolders(SceneStorage(storage_, key_.encoded()).value(QLatin1String(folderKey)));
}

void ScanWindow::storePath() {
    // Only an open scan's folders are kept: a live map's path is not worth
    // restoring, and it would overwrite the open scan's.
    if (!model_ || !model_->open() || model_->running()) return;
    const MapState& map = model_->map();
    std::vector<std::string> names;
    const auto& path = map.path();
    // Starts at 1 to leave out the path's first entry: a path of three entries stores two names,
    // and a path of one stores an empty list, replacing any names kept before.
    for (size_t at = 1; at < path.size(); ++at) names.push_back(map.name(path[at]));
    SceneStorage(storage_, key_.encoded()).setValue(QLatin1String(folderKey), ScanTitles::folderValue(names));
}

void ScanWindow::askAboutHelper() {
    // One question at a time: alert_ is a QPointer that turns null once the closed box is deleted,
    // after which a new question can be shown.
    if (!model_ || !model_->askingHelper() || alert_) return;
    // Copied because the finished handler below resets the model's value, possibly before a
    // button's handler runs; each handler captures this copy.
    const AdministratorRescan rescan = *model_->askingHelper();
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("administrator rescan"));
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Varnel"));
    alert->setText(ScanTitles::alertTitle);
    alert->setInformativeText(ScanTitles::alertMessage(model_->helperProblem()));
    for (const ScanTitles::AlertButton& offered : ScanTitles::alertButtons(app_.helper().state().which)) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (offered.action == ScanTitles::AlertButton::Action::cancel) role = QMessageBox::RejectRole;
        if (offered.action == ScanTitles::AlertButton::Action::rescanWithoutAdministrator) role = QMessageBox::ActionRole;
        QPushButton* button = alert->addButton(offered.title, role);
        button->setObjectName(offered.identifier);
        // Makes Escape and the box's close control count as Cancel, which starts no rescan.
        if (offered.action == ScanTitles::AlertButton::Action::cancel) alert->setEscapeButton(button);
        const auto action = offered.action;
        connect(button, &QPushButton::clicked, this, [this, action, rescan] {
            if (!model_) return;
            switch (action) {
            case ScanTitles::AlertButton::Action::fixHelper: model_->fixHelper(rescan); break;
            case ScanTitles::AlertButton::Action::rescanWithoutAdministrator:
                model_->rescanWithoutAdministrator(rescan);
                break;
            case ScanTitles::AlertButton::Action::cancel: break;
            }
        });
    }
    // However it closes, the question is over.
    connect(alert, &QDialog::finished, this, [this] {
        if (model_) model_->setAskingHelper(std::nullopt);
    });
    alert_ = alert;
    // open() returns at once, unlike exec(), so the answer arrives through the connections above
    // and the scan model's signals keep being handled meanwhile.
    alert->open();
}

}  // namespace varnel
