/*
 * Keeps a list of items with a current index, and shows one item at a time on one of three stacked
 * pages: picture, text or facts. Opening, following a selection, stepping and resizing a picture
 * all end in `load()`, which reads the item through the executor; the result comes back to
 * `show()`, which fills a page and announces it. A serial number ties a result to the request it
 * answers, so a late one is dropped. The remembered owner decides who may replace the list and
 * which window gets the keyboard back on hiding.
 */
#include "Varnel/Preview/PreviewWindow.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/WindowKeys.h"
#include "Varnel/Platform/Executor.h"

namespace varnel {
namespace {

// Null until `shared()` first makes the window, which lets `shownFor()` answer without creating
// one. Unlocked, so GUI thread only.
PreviewWindow* made = nullptr;

// Builds one line per known fact and leaves out the unknown ones. A missing item has no
// description, date or size line, so only its note remains; a folder with one item reads "1 item",
// with two "2 items".
QString factsText(const PreviewContent& content) {
    QStringList lines;
    if (!content.mimeDescription.isEmpty()) {
        // Only the first letter is raised, so capitals further on survive: "plain text document"
        // becomes "Plain text document".
        lines << content.mimeDescription.left(1).toUpper() + content.mimeDescription.mid(1);
    }
    if (content.kind == PreviewContent::Kind::folder) {
        lines << Formats::bytes(content.size) + QStringLiteral(" \u00B7 ") +
                     QLocale().toString(qlonglong(content.items)) +
                     (content.items == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    } else if (content.kind != PreviewContent::Kind::missing) {
        lines << Formats::bytes(content.size);
    }
    if (content.modified.isValid()) {
        lines << QStringLiteral("Modified ") + Formats::dateAndTime(content.modified);
    }
    if (!content.note.isEmpty()) lines << content.note;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

PreviewWindow& PreviewWindow::shared() {
    if (!made) made = new PreviewWindow;
    return *made;
}

bool PreviewWindow::shownFor(const QObject* owner) {
    // The test of `owner` itself matters: `owner_` turns null when its object is destroyed, and a
    // null argument would then match it.
    return made && made->isVisible() && owner && made->owner_ == owner;
}

// At least two threads, even on a single core, so that one read stuck on a slow disk leaves
// another thread for the next item.
PreviewWindow::PreviewWindow()
    : QWidget(nullptr, Qt::Tool),
      executor_(new PoolExecutor(this, PoolExecutor::lastingPool(std::max(2, QThread::idealThreadCount())))) {
    setObjectName(QStringLiteral("preview"));
    setAccessibleName(QStringLiteral("Preview"));
    // A preview left open does not keep the application running once its other windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    WindowKeys::closeWith(this, false);  // Escape and Space are the key handler's
    // The window itself holds the keyboard when it opens, so that Space and
    // the arrows reach its key handler: Space closes it, and presses the
    // Open button only when Tab went there.
    setFocusPolicy(Qt::StrongFocus);
    resize(width, height);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    picture_ = new QLabel;
    picture_->setObjectName(QStringLiteral("preview picture"));
    picture_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(picture_);

    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("preview text"));
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(Font::varnelPath());
    text_->document()->setDocumentMargin(16);
    pages_->addWidget(text_);

    facts_ = new QWidget;
    auto* factsLayout = new QVBoxLayout(facts_);
    factsLayout->addStretch(1);
    icon_ = new QLabel;
    icon_->setAlignment(Qt::AlignCenter);
    factsLayout->addWidget(icon_);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("preview name"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(Font::varnelTitle());
    factsLayout->addWidget(title_);
    details_ = new QLabel;
    details_->setObjectName(QStringLiteral("preview details"));
    details_->setAlignment(Qt::AlignCenter);
    details_->setWordWrap(true);
    details_->setFont(Font::varnelBody());
    factsLayout->addWidget(details_);
    // List and index are read at the click, not captured, so the button opens the item current at
    // that moment. The bounds check covers an empty list.
    open_ = VarnelButtonStyle{VarnelButtonStyle::Role::plain, false}.button(QStringLiteral("Open"), [this] {
        if (current_ >= items_.size()) return;
        const std::string& path = items_[current_].path;
        QDesktopServices::openUrl(
            QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/")));
    });
    open_->setObjectName(QStringLiteral("preview open"));
    factsLayout->addWidget(open_, 0, Qt::AlignCenter);
    factsLayout->addStretch(1);
    pages_->addWidget(facts_);

    position_ = new QLabel(this);
    position_->setObjectName(QStringLiteral("preview position"));
    position_->setAlignment(Qt::AlignCenter);
    position_->setFont(Font::varnelCaption());
    layout->addWidget(position_);

    // Drawn in the kit's colours, which follow the desktop between light and
    // dark, as every other surface is; the application palette may not.
    colour();
    if (AppearanceWatcher* watcher = AppearanceWatcher::instance())
        connect(watcher, &AppearanceWatcher::changed, this, &PreviewWindow::colour);
}

void PreviewWindow::colour() {
    const auto paint = [](QWidget* widget, const Palette::Color& ink) {
        QPalette palette = widget->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, ink());
            palette.setColor(group, QPalette::Text, ink());
            palette.setColor(group, QPalette::Base, Palette::surface());
            palette.setColor(group, QPalette::Window, Palette::surface());
        }
        // Setting a palette schedules a repaint, and `paintEvent()` calls `colour()` again;
        // writing only real changes keeps that from going round endlessly.
        if (palette != widget->palette()) widget->setPalette(palette);
    };
    paint(title_, Palette::ink);
    paint(details_, Palette::inkMuted);
    paint(position_, Palette::inkMuted);
    paint(text_, Palette::ink);
    paint(picture_, Palette::ink);
}

void PreviewWindow::present(std::vector<PreviewItem> items, size_t current, QObject* owner) {
    items_ = std::move(items);
    // Clamped to the last item: 7 in a list of 3 becomes 2. The empty case is taken apart because
    // `size() - 1` would wrap around.
    current_ = items_.empty() ? 0 : std::min(current, items_.size() - 1);
    owner_ = owner;
    // Qualified because the private `show(PreviewContent)` hides the base class's `show()`.
    // Showing comes before `load()`, which measures the pages and needs them laid out.
    QWidget::show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    load();
}

void PreviewWindow::follow(std::vector<PreviewItem> items, const QObject* owner) {
    // A selection change in a window that does not own the preview, or while it is closed, is
    // ignored. An accepted empty list closes the preview through `load()`.
    if (!isVisible() || owner_ != owner) return;
    items_ = std::move(items);
    current_ = 0;
    load();
}

void PreviewWindow::step(int by) {
    if (items_.empty()) return;
    // Signed, so that stepping back from 0 gives -1 and is refused instead of wrapping to a huge
    // index.
    const int64_t next = int64_t(current_) + by;
    if (next < 0 || next >= int64_t(items_.size())) return;
    current_ = size_t(next);
    load();
}

void PreviewWindow::load() {
    // Raised even when the list turns out empty, so a read still under way for the old list cannot
    // fill the window later.
    const uint64_t serial = ++serial_;
    content_ = PreviewContent{};
    position_->setText(items_.size() > 1 ? QStringLiteral("%1 of %2").arg(current_ + 1).arg(items_.size()) : QString());
    if (items_.empty()) {
        hide();
        return;
    }
    // A copy for the worker thread: `items_` may be replaced by `follow()` while the read is
    // running.
    const PreviewItem item = items_[current_];
    // In device pixels: a 720 by 500 page at ratio 2 asks for 1440 by 1000, so the picture is
    // sharp on a dense screen.
    const QSize fit = pages_->size().isValid() ? pages_->size() * devicePixelRatioF() : QSize(width, height);
    // A later item's serial drops a stale result.
    executor_->background<PreviewContent>([item, fit] { return PreviewContent::of(item, fit); },
                                          [this, serial](PreviewContent content) {
                                              if (serial_ == serial) show(std::move(content));
                                          });
}

void PreviewWindow::show(PreviewContent content) {
    content_ = std::move(content);
    setWindowTitle(content_.name);
    switch (content_.kind) {
    case PreviewContent::Kind::image: {
        QPixmap pixmap = QPixmap::fromImage(content_.image);
        // Undoes the scaling of `fit`: 1440 pixels at ratio 2 take up 720 units. Without it the
        // picture would be drawn at twice the page's size.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        picture_->setPixmap(pixmap);
        picture_->setAccessibleName(content_.name);
        pages_->setCurrentWidget(picture_);
        break;
    }
    case PreviewContent::Kind::text:
        text_->setPlainText(content_.text + (content_.truncated ? QStringLiteral("\n\u2026") : QString()));
        text_->setAccessibleName(content_.name);
        pages_->setCurrentWidget(text_);
        break;
    // Folders, missing items and anything neither decoded nor read as text.
    default: {
        const QString iconName = content_.kind == PreviewContent::Kind::folder
                                     ? QStringLiteral("folder")
                                     : QMimeDatabase().mimeTypeForName(content_.mimeType).iconName();
        QIcon icon = QIcon::fromTheme(iconName);
        if (icon.isNull()) {
            icon = style()->standardIcon(content_.kind == PreviewContent::Kind::folder ? QStyle::SP_DirIcon
                                                                                      : QStyle::SP_FileIcon);
        }
        icon_->setPixmap(icon.pixmap(64, 64));
        title_->setText(content_.name);
        details_->setText(factsText(content_));
        // A folder or a missing item gets no Open button.
        open_->setVisible(content_.kind == PreviewContent::Kind::other);
        pages_->setCurrentWidget(facts_);
        break;
    }
    }
    Q_EMIT contentShown();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape: hide(); return;
    case Qt::Key_Left: step(-1); return;
    case Qt::Key_Right: step(1); return;
    default: QWidget::keyPressEvent(event);
    }
}

// `show()` and `hide()` both pass through this virtual, so the keyboard is handed back whichever
// way the window is closed.
void PreviewWindow::setVisible(bool visible) {
    // Closed while it had the keyboard: the keyboard goes back to the window
    // whose selection it showed, where the next key (Delete, an arrow) is
    // meant, rather than to whichever window the desktop picks, or none.
    // Asked before hiding: a hidden window is active no more.
    const bool handBack = !visible && isVisible() && isActiveWindow();
    QWidget::setVisible(visible);
    if (!handBack) return;
    // The owner need not be a widget, so its parents are climbed to the nearest one, which also
    // makes the cast below valid. If the owner is gone, nothing is activated.
    QObject* from = owner_.data();
    while (from && !from->isWidgetType()) from = from->parent();
    QWidget* window = from ? static_cast<QWidget*>(from)->window() : nullptr;
    if (window && window->isVisible()) window->activateWindow();
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    // Also where no watcher runs (a test's appearance set by hand).
    colour();
    // `colour()` sets palettes on the child widgets only, so the window's own ground is filled
    // here.
    QPainter(this).fillRect(rect(), Palette::surface());
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An image decoded for a smaller window is decoded again at the new size.
    if (isVisible() && content_.kind == PreviewContent::Kind::image) load();
}

}  // namespace varnel
