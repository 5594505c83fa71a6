/*
 * Lays out a spinner and one line of text, both fixed at construction: the title is read from the
 * model once and no signal is followed.
 */
#include "Varnel/Windows/OpeningView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/WindowParts.h"

namespace varnel {

QString OpeningView::text(const QString& targetTitle) { return QStringLiteral("Opening %1\u2026").arg(targetTitle); }

OpeningView::OpeningView(ScanModel& model, QWidget* parent) : QWidget(parent) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("opening scan"));
    // The same words serve as the visible text and as the row's accessible name, so the two cannot
    // differ.
    const QString line = text(Formats::display(model.targetTitle()));
    row->setAccessibleName(line);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(new Spinner(16, row), 0, Qt::AlignVCenter);
    rowLayout->addWidget(new KitText(line, Font::varnelCallout(), Palette::inkMuted, 1), 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    // Equal stretches above and below keep the row in the middle at any window height.
    layout->addStretch();
    layout->addWidget(row, 0, Qt::AlignHCenter);
    layout->addStretch();
}

}  // namespace varnel
