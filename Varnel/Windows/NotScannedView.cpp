/*
 * Builds the centred page of a window with nothing scanned, and keeps it in step with the model.
 * The constructor makes every part once, except the text line, and connects the signals of the
 * model, the app model and the helper to refresh(). refresh() takes no arguments and reads the
 * whole state anew, so the order in which signals arrive does not matter. The buttons only hand an
 * intent to the model; what the page shows next comes back through those signals.
 */
#include "Varnel/Windows/NotScannedView.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/WindowParts.h"

namespace varnel {

QString NotScannedView::invitation(const QString& targetTitle) {
    return QStringLiteral("Scan %1 to see what takes its space.").arg(targetTitle);
}

NotScannedView::NotScannedView(ScanModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("not scanned"));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(12);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->addWidget(new SymbolView(QStringLiteral("square.grid.2x2"), 40, Palette::inkMuted, this), 0, Qt::AlignHCenter);
    auto* title = new KitText(QStringLiteral("Not scanned yet"), Font::varnelTitle(), Palette::ink, 1, Qt::AlignHCenter);
    title->setHeading(true);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    // A lasting place for the text line: refresh() deletes and remakes the line inside it, and the
    // line keeps its position between the title and the buttons.
    lineHolder_ = new QWidget(this);
    lineHolder_->setMaximumWidth(520);
    auto* lineLayout = new QVBoxLayout(lineHolder_);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    // Centred by stretches, not by the stack's alignment: an aligned item
    // gets the height of its one-line size hint, and a message that wraps
    // (a long path, a long system text) lost its lower lines. In a row the
    // line's height follows the width it is given.
    auto* lineRow = new QHBoxLayout;
    // The factors 1:100:1 give the line nearly all the width until its 520 limit. In a row 600
    // wide the holder stops at 520 and each side gets about 40.
    lineRow->addStretch(1);
    lineRow->addWidget(lineHolder_, 100);
    lineRow->addStretch(1);
    stack->addLayout(lineRow);

    starting_ = new QWidget(this);
    starting_->setObjectName(QStringLiteral("scan starting"));
    starting_->setAccessibleName(QStringLiteral("Starting the scan as administrator…"));
    auto* startingRow = new QHBoxLayout(starting_);
    startingRow->setContentsMargins(0, 0, 0, 0);
    startingRow->setSpacing(8);
    startingRow->addWidget(new Spinner(16, starting_), 0, Qt::AlignVCenter);
    startingRow->addWidget(new KitText(QStringLiteral("Starting the scan as administrator…"), Font::varnelCallout(),
                                       Palette::ink, 1),
                           0, Qt::AlignVCenter);
    stack->addWidget(starting_, 0, Qt::AlignHCenter);

    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The intent carries the model's title unchanged; the form made by Formats::display() is used
    // just for the visible text.
    scan_ = VarnelButtonStyle{VarnelButtonStyle::Role::primary, false}.button(
        QStringLiteral("Scan"),
        [this] { model_.perform(ScanIntent::scan(model_.targetTitle(), 0)); }, buttons_);
    scan_->setObjectName(QStringLiteral("scan target"));
    scan_->setAccessibleName(scan_->text());
    administrator_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(
        QStringLiteral("Scan as Administrator…"),
        [this] { model_.perform(ScanIntent::scanAsAdministrator(model_.targetTitle(), 0)); }, buttons_);
    administrator_->setAccessibleName(administrator_->text());
    row->addWidget(scan_);
    row->addWidget(administrator_);
    stack->addWidget(buttons_, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch();
    outer->addLayout(stack);
    outer->addStretch();

    // The list deduces one element type, so the three signals must keep the same signature for
    // this loop to compile.
    for (auto changed : {&ScanModel::messageChanged, &ScanModel::startingAdministratorScanChanged,
                         &ScanModel::runningChanged}) {
        connect(&model_, changed, this, &NotScannedView::refresh);
    }
    connect(&model_.app(), &AppModel::administratorScanChanged, this, &NotScannedView::refresh);
    connect(&model_.app().helper(), &PrivilegedHelper::stateChanged, this, &NotScannedView::refresh);
    // Return is the window's default action while this view shows: "Scan".
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // While the starting row has replaced the buttons, Return must not ask for a second
            // scan.
            if (buttons_->isVisible()) scan_->click();
        });
    }
    // Comes last because refresh() uses the holder, both rows and the administrator button, and
    // those pointers have no value until they are made above.
    refresh();
}

void NotScannedView::refresh() {
    const QString text = model_.message() ? *model_.message()
                                          : invitation(Formats::display(model_.targetTitle()));
    // An unchanged text keeps its widget, so signals about other state do not rebuild the line. On
    // the first call line_ is null; later, deleting the old line also takes it out of the layout.
    if (!line_ || line_->text() != text) {
        delete line_;
        line_ = new KitText(text, Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignHCenter, lineHolder_);
        lineHolder_->layout()->addWidget(line_);
    }
    const bool starting = model_.startingAdministratorScan();
    starting_->setVisible(starting);
    buttons_->setVisible(!starting);
    administrator_->setVisible(model_.app().helper().isReady());
    administrator_->setEnabled(!model_.app().administratorScan().has_value());
}

}  // namespace varnel
