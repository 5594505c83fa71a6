// varnel-app-bench menu [--runs N]: from a right click on an item to its
// context menu on screen (its first paint), the applications for Open With
// looked up as the menu is made; median of the runs.
// varnel-app-bench preview [--runs N]: from Space on a 20-megapixel JPEG to
// its picture in the preview window, decoded at the window's size; median.
//
// Both work on a folder of their own in the temporary folder, scanned first.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "Varnel/Model/MapState.h"
#include "Varnel/Preview/PreviewWindow.h"
#include "Varnel/Windows/ItemActions.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "bench/app/BenchSources.h"

namespace bench {
namespace {

int runsFrom(int argc, char** argv, int fallback) {
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Waits for the first paint of a widget, then stops the clock.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QElapsedTimer& clock) : clock_(clock) {}
    double milliseconds = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && milliseconds < 0) {
            // After the widget's own paint has run.
            QTimer::singleShot(0, this, [this] { milliseconds = double(clock_.nsecsElapsed()) / 1e6; });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer& clock_;
};

struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<varnel::ScanIndex> index;
    varnel::MapState map;
    std::string root;

    Fixture() {
        root = folder.path().toStdString() + "/items";
        std::filesystem::create_directories(root);
        std::ofstream(root + "/notes.txt") << "A text to open.\n";
        // A 20-megapixel photo, as a camera makes them.
        QImage photo(5472, 3648, QImage::Format_RGB32);
        QPainter painter(&photo);
        for (int band = 0; band < 64; ++band) {
            painter.fillRect(QRect(band * 86, 0, 86, 3648), QColor::fromHsv(band * 5, 160, 200));
        }
        painter.end();
        photo.save(QString::fromStdString(root + "/photo.jpg"), "JPEG", 90);
        index = indexOf(root);
        map.show(std::make_shared<varnel::IndexMapTree>(index, std::vector<varnel::MapExtra>{}), "items");
    }
    uint32_t node(const std::string& name) const { return *index->nodeAtPath(root + "/" + name); }
};

}  // namespace

int menuBench(int argc, char** argv) {
    QtArguments arguments;
    QApplication app(arguments.argc, arguments.argv);
    Fixture f;
    varnel::ItemActions actions(f.map);
    QWidget window;
    window.resize(800, 600);
    window.show();
    app.processEvents();
    const uint32_t notes = f.node("notes.txt");
    std::vector<double> shown;
    for (int run = 0; run < runsFrom(argc, argv, 15); ++run) {
        QElapsedTimer clock;
        clock.start();
        f.map.select(notes);
        std::unique_ptr<QMenu> menu = actions.menu({notes}, &window);
        FirstPaint painted(clock);
        menu->installEventFilter(&painted);
        menu->popup(window.mapToGlobal(QPoint(200, 200)));
        while (painted.milliseconds < 0) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        shown.push_back(painted.milliseconds);
        menu->close();
        app.processEvents();
    }
    std::printf("menu shown_ms=%.1f\n", median(shown));
    return 0;
}

int previewBench(int argc, char** argv) {
    QtArguments arguments;
    QApplication app(arguments.argc, arguments.argv);
    Fixture f;
    varnel::ItemActions actions(f.map);
    const uint32_t photo = f.node("photo.jpg");
    f.map.select(photo);
    varnel::PreviewWindow& preview = varnel::PreviewWindow::shared();
    std::vector<double> shown;
    for (int run = 0; run < runsFrom(argc, argv, 7); ++run) {
        QElapsedTimer clock;
        bool done = false;
        double milliseconds = 0;
        auto connection = QObject::connect(&preview, &varnel::PreviewWindow::contentShown, [&] {
            // The picture is on screen once the window has painted it.
            preview.repaint();
            milliseconds = double(clock.nsecsElapsed()) / 1e6;
            done = true;
        });
        clock.start();
        actions.toggleQuickLook();
        while (!done) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(connection);
        if (preview.content().kind != varnel::PreviewContent::Kind::image) {
            std::fprintf(stderr, "preview: the photo did not show as a picture\n");
            return 1;
        }
        shown.push_back(milliseconds);
        actions.toggleQuickLook();  // closes it
        app.processEvents();
    }
    std::printf("preview shown_ms=%.1f\n", median(shown));
    return 0;
}

}  // namespace bench
