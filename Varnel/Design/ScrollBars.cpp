#include "Varnel/Design/ScrollBars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace varnel::ScrollBars {

void thin(QAbstractScrollArea& area) {
    static const QString vertical = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 9px; margin: 6px 3px 6px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 132, 0.5); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(128, 128, 132, 0.75); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
    static const QString horizontal = QStringLiteral(
        "QScrollBar:horizontal { background: transparent; height: 9px; margin: 0 6px 3px 6px; }"
        "QScrollBar::handle:horizontal { background: rgba(128, 128, 132, 0.5); border-radius: 3px; min-width: 28px; }"
        "QScrollBar::handle:horizontal:hover { background: rgba(128, 128, 132, 0.75); }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }");
    area.verticalScrollBar()->setStyleSheet(vertical);
    area.horizontalScrollBar()->setStyleSheet(horizontal);
}

}  // namespace varnel::ScrollBars
