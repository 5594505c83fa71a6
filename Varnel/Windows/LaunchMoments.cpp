#include "Varnel/Windows/LaunchMoments.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QTimer>

#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Delete/DeleteTexts.h"
#include "Varnel/Delete/DeleteToast.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Windows/ScanWindow.h"

namespace varnel::LaunchMoments {
namespace {

// Seconds since this process started: its start time in /proc (clock ticks
// after boot) against the boot-time clock.
double secondsSinceStart() {
    std::ifstream in("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    size_t position = close + 2;  // field 3
    for (int field = 3; field < 22 && position != std::string::npos; ++field) position = text.find(' ', position) + 1;
    if (position == std::string::npos || position == 0) return -1;
    const double ticks = std::strtod(text.c_str() + position, nullptr);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - ticks / double(sysconf(_SC_CLK_TCK));
}

// The centre of a visible, enabled button on the screen, as a probe line
// "button-<name with dashes>"; nothing for a button not there.
void reportButton(QWidget* root, const QString& name) {
    QWidget* button = root ? root->findChild<QWidget*>(name) : nullptr;
    if (!button || !button->isVisible() || !button->isEnabled()) return;
    const QPoint centre = button->mapToGlobal(button->rect().center());
    const QString key = QString(name).replace(QLatin1Char(' '), QLatin1Char('-'));
    std::fprintf(stderr, "varnel-probe button-%s %d %d\n", key.toUtf8().constData(), centre.x(), centre.y());
    std::fflush(stderr);
}

// What a delete shows: the sheet's title and its action button when a plan
// comes, the toast's message and its Undo when a delete or put-back ends.
void probeDeletes(ScanWindow* window) {
    ScanModel* model = window->model();
    QObject::connect(&model->deletes(), &DeleteModel::planChanged, window, [window, model] {
        if (!model->deletes().plan()) return;
        QTimer::singleShot(300, window, [window] {
            auto* sheet = window->findChild<DeleteSheet*>();
            if (!sheet || !sheet->isVisible()) return;
            std::fprintf(stderr, "varnel-probe sheet %s\n", DeleteSheetText::title(sheet->plan()).toUtf8().constData());
            reportButton(sheet, QStringLiteral("confirm delete"));
        });
    });
    QObject::connect(&model->deletes(), &DeleteModel::statusChanged, window, [window, model] {
        if (!model->deletes().status() || model->deletes().working()) return;
        QTimer::singleShot(300, window, [window] {
            auto* toast = window->findChild<DeleteToast*>();
            auto* message = toast ? toast->findChild<KitText*>(QStringLiteral("delete message")) : nullptr;
            if (!message) return;
            std::fprintf(stderr, "varnel-probe toast %s\n", message->text().toUtf8().constData());
            reportButton(toast, QStringLiteral("undo"));
        });
    });
}

// The outline's rows that show, top to bottom: where a pointer can click
// each (its name cell's middle, the row's top and bottom pixel rows on the
// screen) and its name.
void probeOutline(ScanWindow* window) {
    auto* table = window->findChild<OutlineTable*>();
    if (!table || !window->model()) return;
    const MapState& state = window->model()->map();
    QWidget* viewport = table->viewport();
    for (QModelIndex row = table->indexAt(QPoint(0, 0)); row.isValid(); row = table->indexBelow(row)) {
        const QRect cell = table->visualRect(row);
        if (cell.top() >= viewport->height()) break;
        if (cell.top() < 0) continue;
        const QPoint top = viewport->mapToGlobal(QPoint(cell.center().x(), cell.top()));
        const QPoint bottom = viewport->mapToGlobal(QPoint(cell.center().x(), cell.bottom()));
        std::fprintf(stderr, "varnel-probe outline-row %d %d %d %s\n", top.x(), top.y(), bottom.y(),
                     state.name(OutlineController::nodeOf(row)).c_str());
    }
    std::fflush(stderr);
}

// Every item menu that opens: each of its entries' middle on the screen
// and its text.
class MenuProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (event->type() != QEvent::Show || !menu || menu->objectName() != QStringLiteral("item menu")) return false;
        QPointer<QMenu> shown(menu);
        // Once it stands where it opens.
        QTimer::singleShot(200, menu, [shown] {
            if (!shown) return;
            for (QAction* action : shown->actions()) {
                if (action->isSeparator()) continue;
                const QPoint centre = shown->mapToGlobal(shown->actionGeometry(action).center());
                std::fprintf(stderr, "varnel-probe menu-item %d %d %s\n", centre.x(), centre.y(),
                             action->text().toUtf8().constData());
            }
            std::fflush(stderr);
        });
        return false;
    }
};

// What holds the keyboard focus after each change: the focused widget's
// object name (its class when it has none) and its accessible name, and
// the title of its window; "none" when no widget of the program has it.
void reportFocus(QWidget* now) {
    if (!now) {
        std::fprintf(stderr, "varnel-probe focus none\n");
    } else {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(now);
        const QString name = element ? element->text(QAccessible::Name) : QString();
        const QString id = now->objectName().isEmpty() ? QString::fromLatin1(now->metaObject()->className())
                                                        : now->objectName();
        std::fprintf(stderr, "varnel-probe focus %s|%s|%s\n", id.toUtf8().constData(), name.toUtf8().constData(),
                     now->window()->windowTitle().toUtf8().constData());
    }
    std::fflush(stderr);
}

// Where the launch test can click and what it should then see: the
// largest tile's centre in screen pixels with its name, and after every
// selection change the selected name and the inspector's size field.
void probe(MapCanvasWidget* surface) {
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(surface);
    QAccessibleInterface* tile = canvas && canvas->childCount() > 0 ? canvas->child(0) : nullptr;
    if (tile) {
        const QRect rect = tile->rect();
        std::fprintf(stderr, "varnel-probe tile %d %d %s\n", rect.center().x(), rect.center().y(),
                     tile->text(QAccessible::Name).toUtf8().constData());
    } else {
        std::fprintf(stderr, "varnel-probe tile none\n");
    }
    auto* window = qobject_cast<ScanWindow*>(surface->window());
    // A control with a tool tip: the toolbar's inspector button.
    if (auto* button = window ? window->findChild<QAbstractButton*>(QStringLiteral("inspector")) : nullptr) {
        const QPoint centre = button->mapToGlobal(button->rect().center());
        std::fprintf(stderr, "varnel-probe button %d %d %s\n", centre.x(), centre.y(),
                     button->toolTip().toUtf8().constData());
    }
    std::fflush(stderr);
    if (!window || !window->model()) return;
    MapState& state = window->model()->map();
    QObject::connect(&state.selectionModel(), &MapSelection::selectionChanged, surface, [&state, window] {
        const std::string name = state.selected().empty() ? std::string() : state.name(state.selected().front());
        std::fprintf(stderr, "varnel-probe selected %s\n", name.c_str());
        // The inspector follows on its own turn of the event loop.
        QTimer::singleShot(200, window, [window] {
            QWidget* size = window->findChild<QWidget*>(QStringLiteral("inspector size"));
            QString text = QStringLiteral("none");
            if (size) {
                QAccessibleInterface* field = QAccessible::queryAccessibleInterface(size);
                text = field ? field->text(QAccessible::Name) : QString();
                if (field && text.isEmpty()) text = field->text(QAccessible::Value);
            }
            std::fprintf(stderr, "varnel-probe inspector %s\n", text.toUtf8().constData());
            std::fflush(stderr);
            reportButton(window, QStringLiteral("move to trash"));
        });
    });
    probeDeletes(window);
    // The outline settles on its own turn of the event loop.
    QTimer::singleShot(300, window, [window] { probeOutline(window); });
    static MenuProbe* menus = nullptr;
    if (!menus) {
        menus = new MenuProbe(qApp);
        qApp->installEventFilter(menus);
    }
}

// The focus from a scan's open moment on, whether or not its window ever
// draws a map (a window that opens on Quick Wins draws none).
void watchFocus() {
    static QObject* watcher = nullptr;
    if (watcher) return;
    watcher = new QObject(qApp);
    QObject::connect(qApp, &QApplication::focusChanged, watcher, [](QWidget*, QWidget* now) { reportFocus(now); });
    reportFocus(QApplication::focusWidget());
}

}  // namespace

bool enabled() {
    // Read once, then taken out of the environment: the programs Varnel
    // starts (an opener, Open With, a second Varnel handing over a folder)
    // must not report moments of their own into a user's terminal.
    static const bool asked = [] {
        const bool set = !qEnvironmentVariable("VARNEL_REPORT_MOMENTS").isEmpty();
        qunsetenv("VARNEL_REPORT_MOMENTS");
        return set;
    }();
    return asked;
}

void report(const char* name) {
    std::fprintf(stderr, "varnel-moment %s %.4f\n", name, secondsSinceStart());
    std::fflush(stderr);
}

void watch(ScanWindow* window) {
    // The window makes its model when first shown: it is looked for briefly
    // rather than wired into the window, since only the benchmark asks.
    auto* timer = new QTimer(window);
    timer->setInterval(2);
    QPointer<ScanWindow> guarded(window);
    auto reported = std::make_shared<bool>(false);
    // Once the scan is open: the first frame drawn with a layout. The canvas
    // has a layout only while it belongs to the content shown, and the open
    // scan's layout comes from the pool, never within the call that shows
    // the scan, so the first such frame after this is the open scan's.
    const auto opened = [guarded, reported] {
        if (!guarded || *reported || !guarded->model()->open() || guarded->model()->running()) return;
        auto* surface = guarded->findChild<MapCanvasWidget*>();
        if (!surface) return;
        *reported = true;
        report("open");
        watchFocus();
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(surface, &MapCanvasWidget::frameDrawn, surface, [surface, connection] {
            if (!surface->canvas().layout()) return;
            if (QOpenGLContext* context = QOpenGLContext::currentContext()) context->functions()->glFinish();
            report("map");
            QObject::disconnect(*connection);
            // Deferred: the frame's paint is still under way.
            QTimer::singleShot(0, surface, [surface] { probe(surface); });
        });
    };
    QObject::connect(timer, &QTimer::timeout, window, [guarded, timer, opened] {
        if (!guarded || !guarded->model()) return;
        timer->stop();
        QObject::connect(guarded->model(), &ScanModel::openChanged, guarded, opened);
        // A restored window's open may be done already.
        opened();
    });
    timer->start();
}

}  // namespace varnel::LaunchMoments
