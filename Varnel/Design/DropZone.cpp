/*
 * Builds the drop invitation as a centred column of symbol and texts, then paints a dashed rounded
 * border around it. The layout owns the placing of the content and `paintEvent` draws only the
 * border, so the two meet only in the margins.
 */
#include "Varnel/Design/DropZone.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"

namespace varnel {

DropZone::DropZone(QWidget* parent) : QWidget(parent) {
    ensureKitAccessibility();
    auto* column = new QVBoxLayout(this);
    // Keeps wrapped lines clear of the dashed border in a narrow zone.
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    // This stretch and the equal one at the end share the spare height, which centres the content.
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("folder"), 22, Palette::inkMuted), 0, Qt::AlignHCenter);
    column->addWidget(new KitText(tr("Drop a folder here to scan it"), Font::varnelHeadline(), Palette::ink, 0,
                                  Qt::AlignHCenter));
    column->addWidget(new KitText(tr("Folder scans are saved and show up here next time."), Font::varnelCallout(),
                                  Palette::inkMuted, 0, Qt::AlignHCenter));
    column->addStretch(1);
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// A pen multiplies its pattern by its width, so 5 and 4 pixels become about 3.33 and 2.67 at width
// 1.5.
QVector<qreal> DropZone::dashPattern() { return {dash / lineWidth, skip / lineWidth}; }

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Flat caps keep each dash at its set length; square or round ones would reach into the gaps.
    QPen pen(Palette::hairline(), lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern(dashPattern());
    pen.setMiterLimit(10);
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the bounds: the path runs half a line width in.
    const qreal half = lineWidth / 2;
    // The path's radius is 12 - 0.75 = 11.25, so that the outer edge of the stroke has radius 12.
    painter.drawPath(Shapes::continuousRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 12 - half));
}

}  // namespace varnel
