/*
 * Builds the update dialog in one of two layouts, chosen by the presentation's kind, and tracks
 * the presented one through a single guarded pointer. present() discards the old window, records
 * its replacement and shows it, while current() only reads the pointer. The buttons just close the
 * window; closing deletes it, and the destroyed signal carries the news to Updates. That chain
 * needs delete-on-close, and present() cuts it when one window replaces another.
 */
#include "Varnel/Settings/UpdateWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Design/WindowKeys.h"
#include "Varnel/Model/Updates.h"

namespace varnel {
namespace {

// The QPointer turns null when its window is deleted, before destroyed is emitted, so current()
// already returns null while presentationClosed() runs. A window built directly with the
// constructor is not recorded here.
QPointer<UpdateWindow>& shown() {
    static QPointer<UpdateWindow> window;
    return window;
}

}  // namespace

UpdateWindow::UpdateWindow(Updates& updates, const UpdatePresentation& presentation, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("update window"));
    // Without this, close() would only hide the window: destroyed would not fire and the session
    // would stay open in Updates.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Software Update"));
    WindowKeys::closeWith(this, false);  // Escape rejects, as a dialog does
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const VarnelButtonStyle primary{VarnelButtonStyle::Role::primary, false};
    const VarnelButtonStyle plain{VarnelButtonStyle::Role::plain, false};

    // A kind other than updateFound takes the else branch, which shows presentation.text alone and
    // reads nothing from the item.
    if (presentation.kind == UpdatePresentation::Kind::updateFound) {
        const UpdateItem& item = presentation.item;
        auto* title = new KitText(QStringLiteral("Varnel %1 is available").arg(item.version), Font::varnelTitle(),
                                  Palette::ink, 0, Qt::AlignLeft, this);
        title->setObjectName(QStringLiteral("update title"));
        title->setHeading(true);
        column->addWidget(title);
        // May be empty when the application has set no version; the sentence then leaves the
        // version out. With 1.4 running it begins "You have Varnel 1.4."
        const QString running = QGuiApplication::applicationVersion();
        column->addWidget(new KitText(
            (running.isEmpty() ? QStringLiteral("Get it from its download page or your package manager.")
                               : QStringLiteral("You have Varnel %1. Get the new version from its download page or "
                                                "your package manager.")
                                     .arg(running)),
            Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignLeft, this));
        auto* notes = new QPlainTextEdit(item.notes, this);
        notes->setObjectName(QStringLiteral("release notes"));
        notes->setAccessibleName(QStringLiteral("Release notes"));
        notes->setReadOnly(true);
        notes->setFont(Font::varnelBody());
        notes->setMinimumHeight(180);
        notes->setFrameShape(QFrame::NoFrame);
        ScrollBars::thin(*notes);
        // The notes are drawn in the kit's colours, which follow the desktop
        // between light and dark.
        const auto colour = [notes] {
            // Starts from the widget's present palette, so roles other than Base and Text keep
            // their colours.
            QPalette palette = notes->palette();
            palette.setColor(QPalette::Base, Palette::surface());
            palette.setColor(QPalette::Text, Palette::ink());
            notes->setPalette(palette);
        };
        colour();
        // With notes as the context object the connection ends with the widget, so the captured
        // pointer is not used after its deletion. With no watcher the colours stay as set above.
        if (AppearanceWatcher* watcher = AppearanceWatcher::instance())
            connect(watcher, &AppearanceWatcher::changed, notes, colour);
        column->addWidget(notes, 1);
        // Copied because the presentation is only borrowed for the constructor, while the click
        // comes later.
        const QUrl page = item.page;
        auto* later = plain.button(QStringLiteral("Later"), [this] { close(); }, this);
        later->setObjectName(QStringLiteral("update later"));
        auto* download = primary.button(
            QStringLiteral("Open Download Page"),
            [this, page] {
                QDesktopServices::openUrl(page);
                // Delete-on-close defers the deletion to the event loop, so the button whose click
                // is being handled still exists when this returns.
                close();
            },
            this);
        download->setObjectName(QStringLiteral("open download page"));
        buttons->addWidget(later);
        buttons->addWidget(download);
        // Only a starting size: the notes have stretch 1 and take up the height when the user
        // enlarges the window. The short answer below has a fixed width instead.
        resize(520, 380);
    } else {
        auto* text = new KitText(presentation.text, Font::varnelBody(), Palette::ink, 0, Qt::AlignLeft, this);
        text->setObjectName(QStringLiteral("update answer"));
        column->addWidget(text);
        auto* done = primary.button(QStringLiteral("OK"), [this] { close(); }, this);
        done->setObjectName(QStringLiteral("update ok"));
        buttons->addWidget(done);
        setFixedWidth(420);
    }
    column->addLayout(buttons);
    // Updates may be gone before the window is; the guarded pointer then makes the destroyed
    // handler do nothing.
    QPointer<Updates> mirror(&updates);
    connect(this, &QObject::destroyed, [mirror] {
        if (mirror) mirror->presentationClosed();
    });
}

UpdateWindow* UpdateWindow::current() { return shown().data(); }

UpdateWindow* UpdateWindow::present(Updates& updates, const UpdatePresentation& presentation) {
    // The old window goes quietly: the session goes on in the new one.
    if (UpdateWindow* old = shown().data()) {
        // Must come before the delete. It removes the connections to the old window's destroyed
        // signal, among them the one that calls presentationClosed(), which would otherwise end
        // the session just as the new window takes it over.
        QObject::disconnect(old, &QObject::destroyed, nullptr, nullptr);
        // Deleted at once rather than through the event loop, so present() must not be called from
        // one of the old window's own handlers.
        delete old;
    }
    auto* window = new UpdateWindow(updates, presentation);
    shown() = window;
    window->show();
    // Platforms without window stacking (offscreen) only complain about it.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
    window->activateWindow();
    return window;
}

// The colour is looked up at each paint, so a repaint after an appearance change uses the new one.
void UpdateWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }

}  // namespace varnel
