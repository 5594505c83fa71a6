/*
 * Lays out a shield, two stacked texts and a button in one row over a rounded background; the
 * constructor does all the wiring, and after that only painting remains.
 */
#include "Varnel/Design/AccessBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"

namespace varnel {

AccessBanner::AccessBanner(const QString& title, const QString& detail, std::function<void()> openSettings,
                           QWidget* parent)
    : QWidget(parent) {
    ensureKitAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new SymbolView(QStringLiteral("lock.shield.fill"), 20, Palette::varnel), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new KitText(title, Font::varnelHeadline(), Palette::ink));
    texts->addWidget(new KitText(detail, Font::varnelCallout(), Palette::inkMuted));
    // The only stretch in the row: the texts take all the spare width, which keeps the button at
    // the trailing end.
    row->addLayout(texts, 1);

    // At least 12 of flexible space, with the row's spacing on both sides.
    row->addSpacing(12);
    // The callback is moved into the button, so `openSettings` must not be used after this.
    row->addWidget(VarnelButtonStyle{VarnelButtonStyle::Role::primary, false}.button(
                       tr("Open Settings"), std::move(openSettings)),
                   0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AccessBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is looked up at each paint, so a repaint is enough to follow a change of
    // appearance.
    painter.fillPath(Shapes::continuousRoundedRect(rect(), 12), Palette::surface());
}

}  // namespace varnel
