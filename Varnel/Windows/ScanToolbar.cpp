/*
 * Builds the bar at the top of a scan window and shows the part of it that fits the model's state.
 * refresh() reduces that state to one Status, which decides whether the progress group, the
 * starting row or the Rescan button shows; showProgress() then fills the progress group. Clicks
 * and edits go to the model, or to its find model, and the bar changes when it next reads them
 * back. Title, starting text and meter are widgets replaced when their content changes, so each
 * sits in a holder that stays. eventFilter() takes a few keys of the search field before the field
 * sees them.
 */
#include "Varnel/Windows/ScanToolbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Windows/Navigation.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanTitles.h"

namespace varnel {
namespace {

// The search field takes the kit's colours: Qt's own palette does not
// follow the desktop's dark mode.
QPalette searchPalette(const QPalette& base) {
    // Starts from the field's present palette, so roles not named here keep their colours. Base is
    // transparent to let the rounded fill drawn in paintEvent() show through.
    QPalette palette = base;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Palette::surfaceWindow());
        palette.setColor(group, QPalette::Text, Palette::ink());
        palette.setColor(group, QPalette::PlaceholderText, Palette::inkMuted());
        palette.setColor(group, QPalette::WindowText, Palette::ink());
    }
    return palette;
}

}  // namespace

ScanToolbar::ScanToolbar(ScanModel& model, std::function<void()> dismiss,
                         QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("scan toolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);

    back_ = new BackToDisksButton(model_, std::move(dismiss), this);
    row->addWidget(back_, 0, Qt::AlignVCenter);
    sidebar_ = new ToolbarButton(QStringLiteral("Sidebar"), QStringLiteral("sidebar.left"), false, this);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    connect(sidebar_, &QAbstractButton::clicked, this, [this] { model_.setShowSidebar(!model_.showSidebar()); });
    row->addWidget(sidebar_, 0, Qt::AlignVCenter);

    titles_ = new QWidget(this);
    auto* titleStack = new QVBoxLayout(titles_);
    titleStack->setContentsMargins(8, 0, 8, 0);
    titleStack->setSpacing(0);
    // The one part with a stretch factor: it takes the spare width and so pushes all that follows
    // to the right edge.
    row->addWidget(titles_, 1, Qt::AlignVCenter);
    // title() and subtitle() dereference their widgets without a check, so a pair has to exist
    // from the start, even if empty.
    setTitles(QString(), QString());

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Search names, extensions"));
    search_->setAccessibleName(QStringLiteral("Search names, extensions"));
    search_->setFont(Font::varnelBody());
    search_->setFixedWidth(220);
    search_->setFixedHeight(28);
    search_->setFrame(false);
    search_->setTextMargins(24, 0, 6, 0);
    row->addWidget(search_, 0, Qt::AlignVCenter);
    bindSearch();

    progress_ = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(12, 0, 0, 0);
    progressRow->setSpacing(10);
    percent_ = new KitText(QString(), Font::system(12, QFont::DemiBold), Palette::ink, 1);
    // As wide as its figure, never stretched: the row's other parts have
    // fixed widths, and a share that took the spare room pushed them under Stop.
    percent_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    percent_->setObjectName(QStringLiteral("scan percent"));
    progressRow->addWidget(percent_, 0, Qt::AlignVCenter);
    meterHolder_ = new QWidget(progress_);
    // The holder has the fixed size, so the row does not shift while showProgress() swaps the
    // meter inside it.
    meterHolder_->setFixedSize(110, 6);
    meterHolder_->setLayout(new QVBoxLayout);
    meterHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(meterHolder_, 0, Qt::AlignVCenter);
    folder_ = new KitText(QString(), Font::varnelPath(), Palette::inkMuted, Qt::ElideMiddle, progress_);
    // Folder paths change in length as the scan moves on; a fixed width keeps Stop in place under
    // the pointer.
    folder_->setFixedWidth(160);
    folder_->setObjectName(QStringLiteral("scan folder"));
    progressRow->addWidget(folder_, 0, Qt::AlignVCenter);
    // Stops at once, without the question the Disks button asks, since the window stays open.
    stop_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(
        QStringLiteral("Stop"), [this] { model_.stop(); }, progress_);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setAccessibleName(stop_->text());
    stop_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progressRow->addWidget(stop_, 0, Qt::AlignVCenter);
    row->addWidget(progress_, 0, Qt::AlignVCenter);

    starting_ = new QWidget(this);
    starting_->setObjectName(QStringLiteral("scan starting"));
    auto* startingRow = new QHBoxLayout(starting_);
    startingRow->setContentsMargins(8, 0, 8, 0);
    startingRow->setSpacing(8);
    // Only the spinner is made here; refresh() adds the text after it once it knows which kind of
    // start is under way.
    startingRow->addWidget(new Spinner(14, starting_), 0, Qt::AlignVCenter);
    row->addWidget(starting_, 0, Qt::AlignVCenter);

    rescan_ = new ToolbarButton(QStringLiteral("Rescan"), QStringLiteral("arrow.clockwise"), true, this);
    rescan_->setObjectName(QStringLiteral("rescan"));
    connect(rescan_, &QAbstractButton::clicked, this, [this] {
        const auto& open = model_.open();
        if (!open) return;
        // Copied out first, so the arguments stay valid even if rescan() replaces the open scan
        // they come from.
        const SavedScan saved = open->saved;
        model_.rescan(saved, ScanTitles::rootTitle(saved, model_.app().startupName()).toStdString(),
                      saved.summary.wholeBytes);
    });
    row->addWidget(rescan_, 0, Qt::AlignVCenter);

    inspector_ = new ToolbarButton(QStringLiteral("Inspector"), QStringLiteral("sidebar.right"), false, this);
    inspector_->setObjectName(QStringLiteral("inspector"));
    connect(inspector_, &QAbstractButton::clicked, this, [this] { model_.setShowInspector(!model_.showInspector()); });
    row->addWidget(inspector_, 0, Qt::AlignVCenter);

    setFixedHeight(52);
    // Of all that refresh() reads, the bar itself follows just the delete status; other changes
    // show when refresh() is next called.
    connect(&model_.deletes(), &DeleteModel::statusChanged, this, &ScanToolbar::refresh);
    refresh();
}

void ScanToolbar::setFull(bool full) {
    full_ = full;
    refresh();
}

void ScanToolbar::setTitles(const QString& title, const QString& subtitle) {
    // Both widgets are replaced even if one text differs. addWidget() appends, so a new title
    // alone would land below the old subtitle.
    if (title_ && title_->text() == title && subtitle_ && subtitle_->text() == subtitle) return;
    delete title_;
    delete subtitle_;
    // Texts are fixed when made; a new pair replaces the old.
    title_ = new KitText(title, Font::varnelHeadline(), Palette::ink, 1);
    title_->setObjectName(QStringLiteral("window title"));
    subtitle_ = new KitText(subtitle, Font::varnelCallout(), Palette::inkMuted, 1);
    subtitle_->setObjectName(QStringLiteral("window subtitle"));
    titles_->layout()->addWidget(title_);
    titles_->layout()->addWidget(subtitle_);
    // Made after the bar was shown: shown by hand.
    title_->show();
    // A hidden widget takes no room in the layout, so a title without a subtitle is centred by
    // itself.
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString ScanToolbar::title() const { return title_->text(); }
QString ScanToolbar::subtitle() const { return subtitle_->text(); }

void ScanToolbar::bindSearch() {
    FindModel& find = model_.find();
    // The field is the find model's text: the user's edits go there, and
    // the model's own changes (a cleared search) come back.
    connect(search_, &QLineEdit::textEdited, &find, &FindModel::setText);
    connect(&find, &FindModel::textChanged, search_, [this] {
        // setText() moves the cursor to the end. When the user types in the middle of a word the
        // texts already match, and skipping the call leaves the cursor where it is.
        if (search_->text() != model_.find().text()) search_->setText(model_.find().text());
    });
    connect(&find, &FindModel::searchFocusRequestsChanged, search_, [this] {
        // The text is selected as well as focused, so typing replaces the previous search.
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    connect(search_, &QLineEdit::returnPressed, this, &ScanToolbar::searchSubmitted);
    search_->installEventFilter(this);
}

bool ScanToolbar::eventFilter(QObject* watched, QEvent* event) {
    // Delete with any modifiers belongs to the field while it has the
    // keyboard (the desktop's text fields edit with each of them): none
    // reaches the Item menu's deletes or Empty Trash from here.
    if (watched == search_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Accepting the override tells Qt to deliver the key to the field as an ordinary key press
        // instead of matching it against shortcuts.
        event->accept();
        return true;
    }
    // Escape in the field ends the search at once: the text and the filters
    // go, and with them the results and the dimmed map; the view the search
    // was typed in comes back.
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (!search_->text().isEmpty() || model_.find().isSearching())) {
        // The search ends before the signal goes out, so its receivers find the model already
        // cleared. With an empty field and no search on, the condition fails and Escape takes its
        // usual way.
        model_.find().endSearch();
        Q_EMIT searchEnded();
        return true;
    }
    // Down moves into the results, as in a desktop's search fields; Return
    // does the same.
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && model_.find().isSearching()) {
        // The exact match with NoModifier leaves combinations such as Shift+Down to the field, and
        // without a search Down stays there too.
        Q_EMIT searchSubmitted();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScanToolbar::refresh() {
    // Each tooltip names what the next click does, not the present state.
    sidebar_->setToolTip(model_.showSidebar() ? QStringLiteral("Hide the sidebar") : QStringLiteral("Show the sidebar"));
    inspector_->setToolTip(model_.showInspector() ? QStringLiteral("Hide the inspector")
                                                  : QStringLiteral("Show the inspector"));
    // The order decides where states overlap: a rescan whose scan is already running shows
    // progress, and the starting row covers just the time before that. A read-only scan gets no
    // Rescan button.
    if (model_.running()) status_ = Status::progress;
    else if (model_.rescanning() || model_.startingAdministratorScan()) status_ = Status::starting;
    else if (model_.open() && !model_.isReadOnly()) status_ = Status::rescan;
    else status_ = Status::none;

    for (QWidget* item : {static_cast<QWidget*>(sidebar_), static_cast<QWidget*>(search_),
                          static_cast<QWidget*>(inspector_)}) {
        // In the reduced bar these three go, along with whichever status part would show; the
        // Disks button and the titles stay.
        item->setVisible(full_);
    }
    progress_->setVisible(full_ && status_ == Status::progress);
    starting_->setVisible(full_ && status_ == Status::starting);
    rescan_->setVisible(full_ && status_ == Status::rescan);
    // A delete at work journals into the scan a rescan would replace.
    const std::optional<QString> refusal = model_.rescanRefusal();
    // A refusal both disables the button and explains itself as the tooltip; without one the
    // tooltip is emptied, so an old reason does not linger.
    rescan_->setEnabled(!refusal);
    rescan_->setToolTip(refusal.value_or(QString()));
    if (status_ == Status::progress) showProgress();
    if (status_ == Status::starting) {
        const QString text = model_.startingAdministratorScan() ? QStringLiteral("Starting the scan as administrator…")
                                                                : QStringLiteral("Rescanning…");
        // refresh() may run many times during one start; the text is remade just when the kind of
        // start changes.
        if (!startingText_ || startingText_->text() != text) {
            delete startingText_;
            startingText_ = new KitText(text, Font::varnelCallout(), Palette::ink, 1);
            starting_->layout()->addWidget(startingText_);
            startingText_->show();
            starting_->setAccessibleName(text);
        }
    }
}

void ScanToolbar::showProgress() {
    // Needs a running scan: the dereference relies on refresh() calling this only after it has
    // found one.
    const RunningScan& running = *model_.running();
    const auto& progress = model_.progress();
    const double fraction = ScanTitles::fraction(progress ? std::optional<int64_t>(progress->bytes) : std::nullopt,
                                                 running.used);
    // The same limit of 1 as in ScanTitles::subtitle(), so the percentage and the meter show
    // exactly when the subtitle can name a used size.
    const bool share = running.used >= 1;
    percent_->setVisible(share);
    meterHolder_->setVisible(share);
    if (share) {
        const QString percent = Formats::percent(fraction);
        percent_->setText(percent);
        // meterFraction_ remembers the value the meter was last made for. A scan that finds more
        // than the used size stays at 1, so further reports leave the meter alone.
        if (fraction != meterFraction_) {
            meterFraction_ = fraction;
            delete meter_;
            auto* meter = new Meter({MeterPart{fraction, &Palette::varnel, false}}, 6, meterHolder_);
            meter->setAccessibleName(QStringLiteral("Scan progress"));
            meter->setObjectName(QStringLiteral("scan progress"));
            meterHolder_->layout()->addWidget(meter);
            meter->show();
            meter_ = meter;
        }
    }
    // Emptied before the first report, so the folder of an earlier scan does not stay in view.
    folder_->setText(progress ? Formats::display(progress->folder) : QString());
}

void ScanToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surfaceWindow());
    // A line one unit high along the bottom edge: with the height of 52 it starts at 51.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Palette::separator());
    const QPalette wanted = searchPalette(search_->palette());
    // Colours are looked up at each paint, so a change of theme reaches the field with the next
    // one. The comparison matters: setPalette() asks for a repaint, and calling it every time
    // would keep the bar painting without end.
    if (wanted != search_->palette()) search_->setPalette(wanted);
    if (search_->isVisible()) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a unit outward on each side makes the fill for the 220 by 28 field 221 by 29.
        const QRectF field = QRectF(search_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
        // The opacity holds for the fill and the glyph alike, so both fade together when the field
        // is disabled.
        painter.setOpacity(search_->isEnabled() ? 1 : 0.6);
        // The field is transparent over this fill; its glyph sits in the field's left margin.
        painter.fillPath(Shapes::continuousRoundedRect(field, 7), Palette::control());
        Symbols::draw(painter, QStringLiteral("magnifyingglass"), QPointF(field.left() + 13, field.center().y()), 13,
                         Palette::inkMuted());
    }
}

}  // namespace varnel
