/*
 * Lays out a delete plan as a dialog and turns clicks, Return and Escape into one of two closures.
 * The wording and the choice of default come from DeleteSheetText; this code arranges them. The
 * constructor and setPlan() both store the plan and then run build(), which replaces the whole
 * content, so pointers to its buttons last only until the next plan. Both buttons and reject() go
 * through answer(), which withdraw() silences for good.
 */
#include "Varnel/Delete/DeleteSheet.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Delete/DeleteTexts.h"
#include "Varnel/Design/DialogKeys.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"

namespace varnel {
namespace {

// The round badge beside the title: the action's symbol on a control disc.
class SheetBadge final : public QWidget {
public:
    SheetBadge(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
        ensureKitAccessibility();
        setProperty("varnelDecorative", true);
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::control());
        painter.drawEllipse(QRectF(rect()));
        Symbols::draw(painter, symbol_, QRectF(rect()).center(), 18, Palette::danger());
    }

private:
    QString symbol_;
};

// The box of rows on the translucent control fill.
class RowsBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRoundedRect(QRectF(rect()), 10), Palette::control());
    }
};

// Builds one row: the dot, then the name with its lock above the optional folder, then the size at
// the right edge. The row also gets a single accessible name made of the same texts, so a new
// visible part has to be added to that list too.
QWidget* itemRow(const DeleteItem& item, bool showFolder, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("delete row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new KindDot(uint8_t(item.kind), row), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(5);
    // The name takes its own width, less when the row is short of room; the
    // lock follows it.
    auto* name = new KitText(Formats::display(item.name), Font::varnelBody(), Palette::ink, Qt::ElideMiddle, row);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameLine->addWidget(name, 0);
    if (DeleteSheetText::locked(item)) {
        auto* lock = new SymbolView(QStringLiteral("lock.fill.semibold"), 10, Palette::inkMuted, row);
        lock->setLabel(DeleteSheetText::lockLabel(item));
        lock->setToolTip(DeleteSheetText::lockLabel(item));
        nameLine->addWidget(lock, 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width, which keeps the lock beside a short name instead of at
    // the far side.
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    QString folder;
    if (showFolder) {
        folder = Formats::display(item.folder);
        texts->addWidget(new KitText(folder, Font::varnelPath(), Palette::inkMuted, Qt::ElideMiddle, row));
    }
    line->addLayout(texts, 1);
    line->addSpacing(8);
    const QString size = DeleteSheetText::size(item);
    auto* bytes = new KitText(size, Font::varnelBody(), Palette::ink, 1, Qt::AlignRight, row);
    bytes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Pinned to its natural width, so in a tight row the name and folder are elided and the size
    // stays whole.
    bytes->setFixedWidth(bytes->sizeHint().width());
    line->addWidget(bytes, 0, Qt::AlignVCenter);
    // One element for assistive technology.
    QStringList parts{Formats::display(item.name)};
    if (DeleteSheetText::locked(item)) parts << DeleteSheetText::lockLabel(item);
    if (!folder.isEmpty()) parts << folder;
    // A locked item reads, for example, "notes.txt, Owned by another user or the system, /srv, 12
    // MB"; without a lock or folder those parts drop out and leave no empty commas.
    parts << size;
    row->setAccessibleName(parts.join(QStringLiteral(", ")));
    return row;
}

}  // namespace

namespace {

// The sheet to assistive technology: a dialog named with its question that
// says it is modal (Qt's own interface leaves a window-modal dialog's modal
// state unset, so a screen reader would not know the window behind waits).
class SheetAccessible final : public QAccessibleWidget {
public:
    explicit SheetAccessible(QWidget* sheet) : QAccessibleWidget(sheet, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Read from the widget at each query, so the state follows the dialog's modality and is
        // not a fixed claim.
        state.modal = widget()->isModal();
        return state;
    }
};

// Returning null tells Qt to try its other factories, so objects that are not a DeleteSheet keep
// their usual interface. The widget check comes first because the static cast is valid just for
// widgets.
QAccessibleInterface* sheetAccessibleFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType()) {
        if (auto* sheet = dynamic_cast<DeleteSheet*>(static_cast<QWidget*>(object))) return new SheetAccessible(sheet);
    }
    return nullptr;
}

}  // namespace

DeleteSheet::DeleteSheet(DeletePlan plan, std::function<void()> confirm, std::function<void()> cancel,
                         QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)), confirm_(std::move(confirm)), onCancel_(std::move(cancel)),
      layout_(new QVBoxLayout(this)) {
    // A function-local static runs its initializer once per process, so opening many sheets
    // installs the factory a single time.
    static const bool accessible = [] {
        QAccessible::installFactory(sheetAccessibleFactory);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("delete sheet"));
    // Has to be set before the dialog is shown: Qt does not apply a change of modality to a window
    // already visible.
    setWindowModality(Qt::WindowModal);
    layout_->setContentsMargins(0, 0, 0, 0);
    // The dialog takes the size its content asks for, so it grows or shrinks with a new plan and
    // cannot be resized by hand.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    // The button is looked up at each key press, not captured here, because build() makes new
    // buttons for each plan.
    DialogKeys::pressDefaultOnReturn(this, [this] { return defaultButton(); });
    build();
}

// The plan is stored first because build() reads plan_. The rebuild also moves the focus to the
// new plan's default answer, wherever it was before.
void DeleteSheet::setPlan(DeletePlan plan) {
    plan_ = std::move(plan);
    build();
}

void DeleteSheet::withdraw() {
    // Set before hiding, so nothing that runs from here on can still call a closure. It hides
    // instead of rejecting, since reject() would give the cancel answer.
    withdrawn_ = true;
    hide();
    // Deferred, because this may run inside a closure called by one of the sheet's own buttons,
    // which must outlive its click.
    deleteLater();
}

void DeleteSheet::build() {
    // The old content lives on until the event loop deletes it, as a new plan may arrive while one
    // of its widgets handles an event. Hidden, it takes no room in the layout beside its
    // successor.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    const QString title = DeleteSheetText::title(plan_);
    setWindowTitle(title);
    content_ = new QWidget(this);
    content_->setFixedWidth(contentWidth);
    content_->setAccessibleName(title);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    // The trash can stands just for a real move. Permanent deletes, and a move that offers a
    // delete instead, get the warning triangle.
    const bool moves = plan_.action == DeleteAction::moveToTrash && !plan_.offersDeleteInstead();
    header->addWidget(new SheetBadge(moves ? QStringLiteral("trash.can")
                                                                               : QStringLiteral("exclamationmark.triangle"),
                                     content_),
                      0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* heading = new KitText(title, Font::varnelTitle(), Palette::ink, 0, Qt::AlignLeft, content_);
    heading->setObjectName(QStringLiteral("delete title"));
    heading->setHeading(true);
    words->addWidget(heading);
    auto* detail = new KitText(DeleteSheetText::detail(plan_), Font::varnelCallout(), Palette::inkMuted, 0,
                               Qt::AlignLeft, content_);
    detail->setObjectName(QStringLiteral("delete detail"));
    words->addWidget(detail);
    header->addLayout(words, 1);
    column->addLayout(header);

    auto* box = new RowsBox(content_);
    box->setObjectName(QStringLiteral("delete rows"));
    auto* boxRows = new QVBoxLayout(box);
    boxRows->setContentsMargins(12, 12, 12, 12);
    boxRows->setSpacing(10);
    const DeleteSheetText::Rows rows = DeleteSheetText::rows(plan_);
    for (const DeleteItem& item : rows.shown) {
        // Rows of an emptied Trash leave out the folder line, on screen and in the accessible
        // name.
        boxRows->addWidget(itemRow(item, plan_.action != DeleteAction::emptyTrash, box));
    }
    if (rows.more > 0) {
        auto* more = new KitText(DeleteSheetText::moreLine(rows.more), Font::varnelCallout(), Palette::inkMuted, 1,
                                 Qt::AlignLeft, box);
        more->setObjectName(QStringLiteral("delete more"));
        boxRows->addWidget(more);
    }
    if (rows.shown.empty()) boxRows->addSpacing(0);
    column->addWidget(box);

    for (const QString& note : DeleteSheetText::notes(plan_)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new SymbolView(QStringLiteral("lock.fill.semibold"), 12, Palette::inkMuted, content_), 0, Qt::AlignTop);
        auto* text = new KitText(note, Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignLeft, content_);
        text->setObjectName(QStringLiteral("delete note"));
        line->addWidget(text, 1);
        column->addLayout(line);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};
    const VarnelButtonStyle danger{VarnelButtonStyle::Role::danger, false};
    const bool nothing = DeleteSheetText::offersNothing(plan_);
    // With nothing to act on, the single button reads OK but still runs the cancel closure.
    cancel_ = plain.button(nothing ? QStringLiteral("OK") : QStringLiteral("Cancel"), [this] { answer(onCancel_); },
                           content_);
    cancel_->setObjectName(QStringLiteral("cancel delete"));
    // The closure gets no argument, so its owner must tell from the plan whether a move or the
    // delete offered instead was confirmed.
    action_ = danger.button(DeleteSheetText::actionTitle(plan_), [this] { answer(confirm_); }, content_);
    action_->setObjectName(QStringLiteral("confirm delete"));
    // With nothing that can go, no destructive button is offered at all.
    action_->setEnabled(!nothing);
    action_->setVisible(!nothing);
    for (StyledButton* button : {cancel_, action_}) buttons->addWidget(button);
    column->addLayout(buttons);
    layout_->addWidget(content_);
    // The focus starts on the default answer: Return on an untouched sheet
    // presses it.
    defaultButton()->setFocus(Qt::OtherFocusReason);
}

// The action is picked just when something is deletable, and then build() has left it enabled and
// visible, so the focus does not land on a hidden button.
StyledButton* DeleteSheet::defaultButton() const {
    return DeleteSheetText::returnConfirms(plan_) ? action_ : cancel_;
}

// An empty closure counts as no answer. This does not hide the sheet: after a button click,
// closing it is up to the closure.
void DeleteSheet::answer(const std::function<void()>& with) {
    if (!withdrawn_ && with) with();
}

// QDialog brings both Escape and a window close here. The closure runs first and may call
// withdraw(); the deletion there is deferred, so the base call still has a live object.
void DeleteSheet::reject() {
    answer(onCancel_);
    QDialog::reject();
}

void DeleteSheet::setVisible(bool visible) {
    // Gone while it had the keyboard (answered, cancelled or taken back):
    // the keyboard goes back to the window it covered, so that Ctrl+Z or
    // the next arrow works there at once, with or without a window manager.
    // Asked before hiding: a hidden window is active no more.
    const bool handBack = !visible && isVisible() && isActiveWindow();
    QDialog::setVisible(visible);
    // The parent may be a widget deep inside the window, so its top-level window is the one to
    // activate. Without a parent there is nothing to hand back to.
    QWidget* covered = parentWidget() ? parentWidget()->window() : nullptr;
    if (handBack && covered && covered->isVisible()) covered->activateWindow();
}

void DeleteSheet::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Palette::surface()); }

}  // namespace varnel
