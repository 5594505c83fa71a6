/*
 * Builds a titled box of rows and paints the box's background and separators. The constructor
 * stacks title and box in one column; rows then join the box's layout, and each paint reads their
 * positions back from it. No separator is stored, so the layout's spacing of 1 and the line drawn
 * in that gap must change together.
 */
#include "Varnel/Design/GroupedSection.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitLayout.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

namespace {

// The rounded box. Rows sit 1 apart; the gap above each row but the first
// visible one is its separator.
class SectionBox : public QWidget {
public:
    explicit SectionBox(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Shapes::continuousRoundedRect(rect(), 10);
        painter.setClipPath(shape);
        painter.fillPath(shape, Palette::control());
        const QColor separator = Palette::separator();
        QLayout* rows = layout();
        bool first = true;
        for (int i = 0; i < rows->count(); ++i) {
            QWidget* row = rows->itemAt(i)->widget();
            // Spacers and nested layouts have no widget. isHidden reads the row's own hide flag,
            // so rows still count when the box is rendered before its window is shown.
            if (!row || row->isHidden()) continue;
            // With rows 30 high, the second starts at y 31 and its line fills y 30.
            if (!first) painter.fillRect(QRect(10, row->y() - 1, width() - 20, 1), separator);
            first = false;
        }
    }
};

}  // namespace

GroupedSection::GroupedSection(const QString& title, QWidget* parent) : QWidget(parent) {
    ensureKitAccessibility();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    title_ = new KitText(title, Font::varnelHeadline(), Palette::ink, 2);
    title_->setHeading(true);
    auto* titleRow = new QWidget;
    auto* titleInset = new QVBoxLayout(titleRow);
    titleInset->setContentsMargins(6, 0, 6, 0);
    titleInset->addWidget(title_);
    stack->addWidget(titleRow);
    box_ = new SectionBox(this);
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(1);
    stack->addWidget(box_);
    // An expanding spacer, so spare height gathers below the box.
    stack->addStretch(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void GroupedSection::addRow(QWidget* row) { addLeading(*rows_, row); }

}  // namespace varnel
