#include "Varnel/Outline/OutlineWarmUp.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include "Varnel/Design/Palette.h"
#include "Varnel/Design/OutlineGlyph.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel::OutlineWarmUp {

namespace {

// Only images are made on the pool thread (QImage and QPainter on it are
// thread-safe); colours are plain values resolved for a given appearance.
void prepareGlyphs(qreal scale) {
    using OutlineGlyph::Shape;
    for (const bool dark : {false, true}) {
        const Appearance appearance{dark, false};
        for (Kind kind : allKinds)
            (void)OutlineGlyph::image(Shape::folderFill, Palette::kind(uint8_t(kind)).in(appearance), scale);
        const QColor onAccent = Palette::onVarnel.in(appearance), muted = Palette::inkMuted.in(appearance);
        (void)OutlineGlyph::image(Shape::folderFill, onAccent, scale);
        for (const Shape shape : {Shape::doc, Shape::docFill}) {
            (void)OutlineGlyph::image(shape, muted, scale);
            (void)OutlineGlyph::image(shape, onAccent, scale);
        }
    }
}

}  // namespace

void start() {
    // Screens are GUI-thread objects: the density is read here.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 1;
    QThreadPool::globalInstance()->start(
        [scale] {
            QThread::currentThread()->setPriority(QThread::LowPriority);
            prepareGlyphs(scale);
            const QDateTime now = QDateTime::currentDateTime();
            const QLocale locale;
            (void)locale.toString(now.date(), QStringLiteral("d MMM yyyy"));
            (void)locale.toString(now, QLocale::ShortFormat);
        },
        -1);
}

}  // namespace varnel::OutlineWarmUp
