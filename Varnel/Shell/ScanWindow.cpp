/*
 * Joins a window to the model it creates on first show. The model's change signals all lead to
 * showState(), which rebuilds the title and status text from the model's current state. Until that
 * first show model_ is null, which showEvent() and the destructor test for, while showState()
 * relies on it being set.
 */
#include "Varnel/Shell/ScanWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Varnel/Platform/SceneStorage.h"
#include "Varnel/Shell/AppModel.h"
#include "Varnel/Shell/ScanModel.h"

namespace varnel {

ScanWindow::ScanWindow(AppModel& app, AppStorage& storage, ScanWindowKey key, OpenWindowAction openWindow,
                       QWidget* parent)
    : QWidget(parent), app_(app), storage_(storage), key_(std::move(key)), openWindow_(std::move(openWindow)),
      title_(new QLabel(this)), status_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    QFont big = title_->font();
    big.setPixelSize(22);
    big.setBold(true);
    title_->setFont(big);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch();
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    layout->addWidget(status_, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Reads the member, since the parameter was moved from in the initialiser list.
    const QString root = QString::fromStdString(key_.rootPath);
    // The title is the part after the last slash: "/srv/data/music" gives "music". For "/" that
    // part would be empty, so the root is kept whole.
    setWindowTitle(root == QLatin1String("/") ? root : root.section(QLatin1Char('/'), -1));
    title_->setText(root);
    setMinimumSize(480, 320);
}

ScanWindow::~ScanWindow() {
    // A window that was never shown has no model to let go.
    if (!model_) return;
    // Detached first, so that the app is no longer registered with a model that is being closed.
    app_.detach(model_);
    model_->close();
    model_->release();
}

void ScanWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    app_.use(openWindow_);
    // Show events come again when a hidden window returns; the model and its connections are made
    // only once.
    if (model_) return;
    // Not a child of the window: a model whose scan still runs outlives it.
    model_ = new ScanModel(app_, key_);
    // Connected before perform(), so that changes it sets off reach the labels.
    for (auto changed : {&ScanModel::runningChanged, &ScanModel::progressChanged, &ScanModel::openChanged,
                         &ScanModel::openingChanged, &ScanModel::messageChanged, &ScanModel::rescanningChanged,
                         &ScanModel::startingAdministratorScanChanged, &ScanModel::askingHelperChanged}) {
        connect(model_, changed, this, &ScanWindow::showState);
    }
    // A parked intent takes the place of the default opening, and the kept folders are then left
    // alone.
    if (const auto intent = app_.attach(model_)) {
        model_->perform(*intent);
    } else {
        model_->perform(ScanIntent::open());
        std::vector<std::string> folders;
        const QString kept = SceneStorage(storage_, key_.encoded()).string(QLatin1String(folderKey));
        // A kept text of "music\nlive" gives the folders "music" and "live"; an empty one gives an
        // empty list.
        for (const QString& name : kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) folders.push_back(name.toStdString());
        model_->reopen(folders);
    }
    showState();
}

void ScanWindow::showState() {
    setWindowTitle(QString::fromStdString(model_->running() ? model_->running()->title : model_->targetTitle()));
    QString state;
    // The order decides what is shown: a running scan hides the figures of an open one, and an
    // open scan hides the opening notice. The lines added further down can follow any of these
    // states.
    if (const auto& running = model_->running()) {
        state = QStringLiteral("Scanning “%1”…").arg(QString::fromStdString(running->title));
        if (const auto& progress = model_->progress()) {
            // Formatted separately and then appended, so a "%1" inside the title is not taken for
            // a placeholder.
            state += QStringLiteral(" %1 items, %2 bytes").arg(progress->items).arg(progress->bytes);
        }
    } else if (const auto& open = model_->open()) {
        state = QStringLiteral("%1 items, %2 bytes%3")
                    .arg(open->saved.items)
                    .arg(open->index->totalSize()[0])
                    .arg(model_->rescanning() ? QStringLiteral(", rescanning a folder…") : QString());
    } else if (model_->opening()) {
        state = QStringLiteral("Opening the saved scan…");
    } else {
        state = QStringLiteral("This folder has not been scanned yet.");
    }
    if (model_->startingAdministratorScan()) state += QStringLiteral("\nStarting the scan as administrator…");
    if (const auto& message = model_->message()) state += QLatin1Char('\n') + *message;
    if (model_->askingHelper()) {
        state += QLatin1Char('\n') + model_->helperProblem() +
                 QStringLiteral(" Without it, Varnel rescans only what your account can open.");
    }
    status_->setText(state);
}

}  // namespace varnel
