/*
 * Keeps a transparent overlay the size of its host and shows it while the watched widget has
 * focus. Events from both widgets arrive in one filter, which only triggers `follow`; that method
 * works out geometry, visibility and stacking afresh, so the order of events does not matter.
 */
#include "Varnel/Design/FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPen>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

FocusRing::FocusRing(QWidget* watched, QWidget* host, qreal radius)
    : QWidget(host), watched_(watched), radius_(radius) {
    setObjectName(QStringLiteral("focus ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setProperty("varnelDecorative", true);
    // The watched widget reports focus changes, the host its size and new children.
    watched->installEventFilter(this);
    host->installEventFilter(this);
    follow();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ChildAdded:  // a view added later may cover the ring
        follow();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow() {
    setGeometry(parentWidget()->rect());
    // `watched_` turns null when that widget is destroyed, and the ring then hides at the next
    // event.
    const bool focused = watched_ && watched_->hasFocus();
    setVisible(focused);
    if (focused) raise();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::varnel(), width));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width, so that the stroke is not cut at the widget's edge.
    const qreal inset = width / 2;
    painter.drawPath(Shapes::continuousRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_));
}

}  // namespace varnel
