/*
 * Draws the welcome panel, which offers to scan or open the startup volume and links to choosing a
 * folder or showing everything. `build` lays out the fixed parts once; `refresh` then fills in
 * what depends on the startup volume, and runs again when the model reports a change of volumes.
 * The panel does no scanning itself: clicks go out through the callbacks given to the constructor,
 * except for feedback. Return belongs to the startup button through a shortcut, and a focused link
 * has to claim the key before that shortcut sees it.
 */
#include "Varnel/Windows/WelcomeView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/Feedback.h"
#include "Varnel/Windows/VolumeCardView.h"

namespace varnel {

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(font);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measured without the underline that `paintEvent` may add; it does not change the text's
    // width, so hovering leaves the layout still.
    return {metrics.horizontalAdvance(text()) + 1, metrics.height() + 4};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont shown = font();
    // The link draws no focus frame, so the underline stands for keyboard focus as well as hover.
    shown.setUnderline(underMouse() || hasFocus());
    painter.setFont(shown);
    QColor color = Palette::varnel();
    if (isDown()) color.setAlphaF(0.75f);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool LinkButton::event(QEvent* event) {
    // A focused link takes Return itself, before the panel's shortcut that
    // gives Return to the startup button: "Choose a Folder…" must not scan
    // the whole disk.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // `keyPressEvent` turns into a click. Left unaccepted, it would go to the shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void LinkButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void LinkButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // `paintEvent` reads `underMouse()`, so entering and leaving must both ask for a repaint.
    update();
}

void LinkButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

namespace {

// The sample map card: the startup volume's name and space, six tiles in
// two columns (a large tile over a row of two), and a caption, all painted
// here so that the whole card is one decorative element.
class SampleMap : public QWidget {
public:
    explicit SampleMap(QWidget* parent) : QWidget(parent) {
        setProperty("varnelDecorative", true);
        setMinimumSize(260, 240);
        // The width limit matters outside too: `build` counts these 420 in the panel's maximum
        // width.
        setMaximumSize(420, 380);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {380, 300}; }

    // The volume named over the tiles; none: the tiles alone.
    void setStartup(const std::optional<VolumeCard>& startup) {
        // Both texts are set or emptied together, which lets `paintEvent` test `figures_` alone.
        name_ = startup ? Formats::display(startup->name) : QString();
        figures_ = startup ? WelcomeView::tr("%1 used of %2").arg(Formats::bytes(startup->used), Formats::bytes(startup->capacity))
                           : QString();
        update();
    }

protected:
    // The space line is laid from the top and the caption from the bottom; the tiles get what is
    // between. At 380 by 300 the inside runs from 12 to 288. With line heights of 18 and 14, the
    // tiles start at 12 + 18 + 8 = 38 and end at 288 − 14 − 8 = 266, so they are 228 high.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRoundedRect(rect(), 10), Palette::surface());
        const QRectF inside = QRectF(rect()).adjusted(12, 12, -12, -12);
        double top = inside.top();
        const QFontMetricsF callout(Font::varnelCallout()), caption(Font::varnelCaption());
        if (!figures_.isEmpty()) {
            // The figures keep their width; the name takes what is left.
            painter.setFont(Font::varnelCallout());
            painter.setPen(Palette::inkMuted());
            const double figuresWidth = std::min(inside.width(), callout.horizontalAdvance(figures_));
            const QRectF line(inside.left(), top, inside.width(), callout.height());
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, figures_);
            // In an inside width of 236, figures 180 wide leave the name 236 − 180 − 8 = 48.
            // Figures that fill the line leave it 0 instead of a negative width.
            const double nameWidth = std::max(0.0, inside.width() - figuresWidth - 8);
            painter.drawText(QRectF(line.left(), top, nameWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             callout.elidedText(name_, Qt::ElideRight, nameWidth));
            top += callout.height() + 8;
        }
        const double captionTop = inside.bottom() - caption.height();
        painter.setFont(Font::varnelCaption());
        painter.setPen(Palette::inkMuted());
        painter.drawText(QRectF(inside.left(), captionTop, inside.width(), caption.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         caption.elidedText(WelcomeView::tr("A sample. Your own map appears after the scan."),
                                            Qt::ElideRight, inside.width()));
        tiles(painter, QRectF(inside.left(), top, inside.width(), captionTop - 8 - top));
    }

private:
    // The label stays a literal marked for translation; `tile` translates it at each paint.
    struct Tile {
        const char* label;
        uint8_t kind;
    };

    // Two columns 2 apart, the left 0.55 of the width; in each a large tile
    // (0.6 and 0.42 of the height less 2) over two tiles sharing the rest.
    // The folders are a Linux home's, each of its kind's colour: apps keep
    // their programs and data in .local, films are in Videos.
    static void tiles(QPainter& painter, const QRectF& area) {
        // For an area of 356 by 228, `h` is 226 and the left column is 195.8 wide, with a large
        // tile of 135.6 over a row of 90.4. The right column is 158.2 wide, with 94.92 over
        // 131.08. The 2 taken off the height is the gap between large tile and row.
        const double w = area.width(), h = area.height() - 2;
        const double left = 0.55 * w;
        column(painter, QRectF(area.left(), area.top(), left, area.height()), 0.6 * h,
               {QT_TR_NOOP("Developer"), 4}, {QT_TR_NOOP(".local"), 1}, {QT_TR_NOOP("Videos"), 2});
        column(painter, QRectF(area.left() + left + 2, area.top(), w - left - 2, area.height()), 0.42 * h,
               {QT_TR_NOOP("Documents"), 3}, {QT_TR_NOOP("System"), 5}, {QT_TR_NOOP("Other"), 0});
    }

    static void column(QPainter& painter, const QRectF& area, double large, Tile top, Tile first, Tile second) {
        // `below` is all the height left after the large tile and its gap, so both columns end
        // level at the area's bottom whatever their split.
        const double half = (area.width() - 2) / 2, below = area.height() - large - 2;
        tile(painter, QRectF(area.left(), area.top(), area.width(), large), top);
        tile(painter, QRectF(area.left(), area.top() + large + 2, half, below), first);
        tile(painter, QRectF(area.left() + half + 2, area.top() + large + 2, area.width() - half - 2, below), second);
    }

    static void tile(QPainter& painter, const QRectF& rect, Tile tile) {
        painter.fillPath(Shapes::continuousRoundedRect(rect, 3), Palette::kind(tile.kind)());
        painter.setFont(Font::varnelCallout());
        // Kind 0 is lettered in the ordinary ink, the other kinds in `onKind`.
        painter.setPen(tile.kind == 0 ? Palette::ink() : Palette::onKind());
        const QRectF inside = rect.adjusted(8, 8, -8, -8);
        painter.drawText(inside, Qt::AlignLeft | Qt::AlignTop,
                         QFontMetricsF(Font::varnelCallout())
                             .elidedText(WelcomeView::tr(tile.label), Qt::ElideRight, inside.width()));
    }

    QString name_, figures_;
};

// The tinted box of the note on the Trash.
class TrashNote : public QWidget {
public:
    explicit TrashNote(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("welcome trash note"));
        const QString text = WelcomeView::tr("Everything goes to the Trash first, and Ctrl+Z puts it back.");
        setAccessibleName(text);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(10);
        // Aligned to the top so that the symbol stays beside the first line when the text wraps.
        line->addWidget(new SymbolView(QStringLiteral("trash.can"), 20, Palette::varnel, this), 0, Qt::AlignTop);
        line->addWidget(new KitText(text, Font::varnelBody(), Palette::inkMuted), 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = Palette::varnel();
        // At 0.12 opacity the panel's background shows through the box.
        tint.setAlphaF(0.12f);
        painter.fillPath(Shapes::continuousRoundedRect(rect(), 10), tint);
    }
};

// A rule: 1 high, the full width, in the hairline colour.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::hairline()); }
};

// Gives a group its own inner spacing; the distance between groups stays that of the column, 24.
QVBoxLayout* group(QVBoxLayout& column, int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(spacing);
    column.addLayout(stack);
    return stack;
}

}  // namespace

// A saved scan is opened rather than run again; without one, the scan is asked for with the
// volume's name and used bytes.
ScanIntent WelcomeView::startupIntent(const VolumeCard& card) {
    return card.saved ? ScanIntent::open() : ScanIntent::scan(card.name, card.used);
}

WelcomeView::WelcomeView(AppModel& model, std::function<void(const std::string&, const ScanIntent&)> scan,
                         std::function<void()> chooseFolder, std::function<void()> showAll, QWidget* parent)
    : QWidget(parent), model_(model), scan_(std::move(scan)), chooseFolder_(std::move(chooseFolder)),
      showAll_(std::move(showAll)) {
    setObjectName(QStringLiteral("welcome"));
    // `build` adds its content through `layout()`, so this layout has to be installed first;
    // `refresh` in turn needs the widgets that `build` makes.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    build();
    refresh();
    // Queued, so `refresh` runs from the event loop and not inside the model's emit; it reads the
    // model as it is by then.
    connect(&model_, &AppModel::volumesChanged, this, &WelcomeView::refresh, Qt::QueuedConnection);
    // Return is the startup button's, wherever the focus is in the panel.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the shortcut to times when the focus is on this panel or a widget inside it, so
        // Return elsewhere in the window is left alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (StyledButton* button = startupButton()) button->click();
        });
    }
}

void WelcomeView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }

void WelcomeView::build() {
    auto* content = new QWidget(this);
    layout()->addWidget(content);

    // The panel shares its width between the text column and the sample
    // map, evenly within their limits, and is centred once both are at
    // their widest.
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(48, 32, 48, 32);
    auto* inner = new QWidget(content);
    // Text at most 460, spacing 40, map at most 420: 920 together. A change to the limit of
    // `texts_`, the panel's spacing or SampleMap's maximum has to be made here too.
    inner->setMaximumWidth(460 + 40 + 420);
    outer->addWidget(inner, 1, Qt::AlignHCenter);
    auto* panel = new QHBoxLayout(inner);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(40);

    texts_ = new QWidget(inner);
    texts_->setMinimumWidth(360);
    texts_->setMaximumWidth(460);
    texts_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(texts_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);

    QVBoxLayout* head = group(*column_, 8);
    head->addWidget(new KitText(tr("Welcome to Varnel"), Font::varnelCallout(), Palette::inkMuted));
    auto* title = new KitText(tr("See what fills your computer, then clear it out."), Font::system(28, QFont::DemiBold),
                              Palette::ink);
    title->setHeading(true);
    head->addWidget(title);
    // Left empty, like the title of the startup button below; `refresh` writes both from the
    // startup volume.
    invitation_ = new KitText(QString(), Font::system(14), Palette::inkMuted);
    head->addWidget(invitation_);

    // Shown while there is a startup volume; it asks what its card asks
    // at the moment of the click.
    QVBoxLayout* actions = group(*column_, 12);
    startupButton_ = VarnelButtonStyle{VarnelButtonStyle::Role::primary, false}.button(
        QString(),
        [this] {
            if (startup_) scan_(startup_->scanRoot, startupIntent(*startup_));
        },
        texts_);
    startupButton_->setObjectName(QStringLiteral("welcome scan startup"));
    actions->addWidget(startupButton_, 0, Qt::AlignLeft);
    actions->addWidget(new TrashNote(texts_));

    QVBoxLayout* access = group(*column_, 10);
    auto* accessLine = new QHBoxLayout;
    accessLine->setSpacing(8);
    accessLine->addWidget(new SymbolView(QStringLiteral("lock.shield.fill"), 20, Palette::inkMuted, texts_), 0, Qt::AlignTop);
    const QString accessText = tr("Nothing leaves your computer: Varnel only reads your disk. It sees every folder "
                                  "your account can open, and says which it could not.");
    accessLine->addWidget(new KitText(accessText, Font::varnelCallout(), Palette::inkMuted), 1);
    access->addLayout(accessLine);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    auto* choose = new LinkButton(tr("Choose a Folder…"), Font::varnelCallout(), texts_);
    choose->setObjectName(QStringLiteral("welcome choose folder"));
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseFolder_(); });
    auto* all = new LinkButton(tr("Show All Disks and Folders"), Font::varnelCallout(), texts_);
    all->setObjectName(QStringLiteral("welcome show all"));
    connect(all, &QAbstractButton::clicked, this, [this] { showAll_(); });
    // Kept for `addFeedback`, which places its own link after this one in the tab order.
    showAllLink_ = all;
    links->addWidget(choose);
    links->addWidget(all);
    links->addStretch(1);
    access->addLayout(links);

    panel->addWidget(texts_, 1, Qt::AlignVCenter);
    // Held as a plain QWidget, since SampleMap is local to this source file; `refresh` casts it
    // back.
    sampleMap_ = new SampleMap(inner);
    panel->addWidget(sampleMap_, 1, Qt::AlignVCenter);
}

// The feedback line, last in the text column, in builds with a feedback form.
void WelcomeView::addFeedback() {
    // Runs at most once: `refresh` calls this while `feedback_` is empty, and the last statement
    // here fills that list.
    QVBoxLayout* feedback = group(*column_, 14);
    auto* rule = new Rule(texts_);
    feedback->addWidget(rule);
    auto* ask = new QHBoxLayout;
    ask->setSpacing(8);
    auto* bubble = new SymbolView(QStringLiteral("bubble.left"), 16, Palette::varnel, texts_);
    ask->addWidget(bubble, 0, Qt::AlignVCenter);
    auto* line = new KitText(tr("Varnel is new, and made by one person."), Font::varnelCallout(), Palette::inkMuted, 1);
    ask->addWidget(line, 0, Qt::AlignVCenter);
    auto* tell = new LinkButton(tr("Tell us what you think"), Font::varnelCallout(), texts_);
    tell->setObjectName(QStringLiteral("welcome feedback"));
    connect(tell, &QAbstractButton::clicked, this, [] { Feedback::open(); });
    ask->addWidget(tell, 0, Qt::AlignVCenter);
    ask->addStretch(1);
    feedback->addLayout(ask);
    // Made after the rest: Tab reaches it straight after the links above.
    setTabOrder(showAllLink_, tell);
    // The widgets are listed because a layout has no visibility of its own; `refresh` shows or
    // hides them one by one.
    feedback_ = {rule, bubble, line, tell};
}

void WelcomeView::refresh() {
    // Stored for the startup button's click, so that it asks for the volume last named on the
    // button.
    startup_ = model_.startupVolume();
    const QString volumeName = startup_ ? Formats::display(startup_->name) : tr("your computer");
    invitation_->setText(tr("Scan %1 and Varnel shows what's safe to clear first, then the whole drive as a map.")
                             .arg(volumeName));
    if (startup_) {
        startupButton_->setText(tr("Scan %1").arg(volumeName));
        startupButton_->setAccessibleName(startupButton_->text());
    }
    startupButton_->setVisible(startup_.has_value());
    // The cast holds because `build` stores a SampleMap in this pointer.
    static_cast<SampleMap*>(sampleMap_)->setStartup(startup_);
    // The line is made the first time a form is available, and later hidden rather than deleted if
    // that stops being so. Until then the list is empty and the loop does nothing.
    if (Feedback::available() && feedback_.empty()) addFeedback();
    for (QWidget* part : feedback_) part->setVisible(Feedback::available());
}

}  // namespace varnel
