#include "Varnel/Design/ScrollBars.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace varnel::ScrollBars {

namespace {

// The style sheet of one bar: `along` is the bar's orientation, `thickness`
// its width or height, `length` the other of the two, and `margin` keeps it
// clear of the pane's rounded corners.
QString sheet(const QString& along, const QString& thickness, const QString& length, const QString& margin) {
    return QStringLiteral(
               "QScrollBar:%1 { background: transparent; %2: 9px; margin: %4; }"
               "QScrollBar::handle:%1 { background: rgba(128, 128, 132, 0.5); border-radius: 3px; min-%3: 28px; }"
               "QScrollBar::handle:%1:hover { background: rgba(128, 128, 132, 0.75); }"
               "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %3: 0; border: none; }"
               "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }")
        .arg(along, thickness, length, margin);
}

// A scroll area shows or hides a bar only at the next turn of the event
// loop after its range changes. Content set while the area still had a new
// widget's first, tiny size thus leaves a bar shown on the window's first
// frame; when the area is shown, at the size its window gives it, its bars
// are laid out again at once.
class LayoutWhenShown final : public QObject {
public:
    explicit LayoutWhenShown(QAbstractScrollArea& area) : QObject(&area), area_(area) {
        area.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &area_ && event->type() == QEvent::Show)
            area_.setVerticalScrollBarPolicy(area_.verticalScrollBarPolicy());
        return false;
    }

private:
    QAbstractScrollArea& area_;
};

}  // namespace

void thin(QAbstractScrollArea& area) {
    static const QString vertical = sheet(QStringLiteral("vertical"), QStringLiteral("width"),
                                          QStringLiteral("height"), QStringLiteral("6px 3px 6px 0"));
    static const QString horizontal = sheet(QStringLiteral("horizontal"), QStringLiteral("height"),
                                            QStringLiteral("width"), QStringLiteral("0 6px 3px 6px"));
    area.verticalScrollBar()->setStyleSheet(vertical);
    area.horizontalScrollBar()->setStyleSheet(horizontal);
    new LayoutWhenShown(area);
}

}  // namespace varnel::ScrollBars
