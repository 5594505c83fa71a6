/*
 * Lays out the start window and turns clicks into requests to the app model. The volume cards sit
 * in a layout of their own, which showVolumes() empties and refills at each volumesChanged while
 * the rest stays in place. The first paint is announced once through firstPainted().
 */
#include "Varnel/Shell/StartView.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Varnel/Design/Formats.h"
#include "Varnel/Shell/AppModel.h"

namespace varnel {

StartView::StartView(AppModel& model, OpenWindowAction openWindow, QWidget* parent)
    : QWidget(parent), model_(model), openWindow_(std::move(openWindow)), cards_(new QVBoxLayout) {
    setWindowTitle(QStringLiteral("Varnel"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Varnel"), this);
    QFont big = heading->font();
    big.setPixelSize(26);
    big.setBold(true);
    heading->setFont(big);
    layout->addWidget(heading);
    auto* lead = new QLabel(QStringLiteral("Choose a volume or a folder to see what fills it."), this);
    layout->addWidget(lead);
    cards_->setSpacing(8);
    // cards_ was created without a parent; adding it here hands it to the outer layout.
    layout->addLayout(cards_);
    auto* choose = new QPushButton(QStringLiteral("Choose Folder…"), this);
    choose->setObjectName(QStringLiteral("choose folder"));
    connect(choose, &QPushButton::clicked, this, [this] { model_.chooseFolder(); });
    layout->addWidget(choose, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(&model_, &AppModel::volumesChanged, this, &StartView::showVolumes);
    showVolumes();
}

void StartView::showVolumes() {
    // takeAt() only detaches an item, so the button and its layout item are each deleted here. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const VolumeCard& card : model_.volumes()) {
        // A capacity of 0 gives 0 instead of a division by zero; 250 used of 1000 gives 0.25.
        const double fraction = card.capacity > 0 ? double(card.used) / double(card.capacity) : 0;
        auto* button = new QPushButton(
            QStringLiteral("%1 — %2 — %3 used").arg(QString::fromStdString(card.name), QString::fromStdString(card.detail),
                                                  Formats::percent(fraction)),
            this);
        button->setObjectName(QStringLiteral("volume card ") + QString::fromStdString(card.scanRoot));
        button->setAccessibleName(QString::fromStdString(card.name));
        button->setMinimumHeight(44);
        // The click comes after this loop has ended and perhaps after the volumes have changed, so
        // the lambda keeps copies rather than a reference to the card.
        const std::string root = card.scanRoot, name = card.name;
        const int64_t used = card.used;
        const bool saved = card.saved.has_value();
        connect(button, &QPushButton::clicked, this, [this, root, name, used, saved] {
            // Handed over again before show(), since another window may have given the model its
            // own action in the meantime.
            model_.use(openWindow_);
            // Whether to open or scan was settled when the card was built; it changes only when
            // the cards are rebuilt.
            model_.show(model_.key(root), saved ? ScanIntent::open() : ScanIntent::scan(name, used));
        });
        cards_->addWidget(button);
    }
}

void StartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.use(openWindow_);
}

void StartView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Later repaints stop here, so the signal is emitted once in the life of the view.
    if (painted_) return;
    painted_ = true;
    Q_EMIT firstPainted();
}

}  // namespace varnel
