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
    const QString root = QString::fromStdString(key_.rootPath);
    setWindowTitle(root == QLatin1String("/") ? root : root.section(QLatin1Char('/'), -1));
    title_->setText(root);
    setMinimumSize(480, 320);
}

ScanWindow::~ScanWindow() {
    if (!model_) return;
    app_.detach(model_);
    model_->close();
}

void ScanWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    app_.use(openWindow_);
    if (model_) return;
    model_ = new ScanModel(app_, key_, this);
    connect(model_, &ScanModel::performedChanged, this, &ScanWindow::showIntent);
    if (const auto intent = app_.attach(model_)) {
        model_->perform(*intent);
    } else {
        model_->perform(ScanIntent::open());
        std::vector<std::string> folders;
        const QString kept = SceneStorage(storage_, key_.encoded()).string(QLatin1String(folderKey));
        for (const QString& name : kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) folders.push_back(name.toStdString());
        model_->reopen(folders);
    }
}

void ScanWindow::showIntent() {
    const ScanIntent& intent = model_->performed.back();
    switch (intent.which) {
    case ScanIntent::Case::scan:
    case ScanIntent::Case::scanAsAdministrator:
        setWindowTitle(QString::fromStdString(intent.title));
        // The scan itself comes with the scan model; this window only shows the request.
        status_->setText(QStringLiteral("Asked to scan “%1”.").arg(QString::fromStdString(intent.title)));
        break;
    case ScanIntent::Case::open:
        status_->setText(app_.saved(key_) ? QStringLiteral("Opening the saved scan…")
                                          : QStringLiteral("This folder has not been scanned yet."));
        break;
    }
}

}  // namespace varnel
