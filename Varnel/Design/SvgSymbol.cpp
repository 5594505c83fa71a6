/*
 * Turns a symbol's name into a picture from the program's resources, drawn in one colour. The name
 * is first resolved to one that exists, then looked up in a cache of parsed renderers, and the
 * picture is rendered as a mask and tinted. The widget resolves its name once, when made, but asks
 * for its colour at each paint.
 */
#include "Varnel/Design/SvgSymbol.h"

#include <cmath>
#include <map>
#include <memory>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "Varnel/Design/KitAccessibility.h"

// The static library's resources are registered by hand, once.
static void registerSymbols() { Q_INIT_RESOURCE(Varnel); }

namespace varnel {

namespace SvgSymbols {

namespace {

QString resourceOf(const QString& name) {
    // A local static, so the registration runs before the first path is handed out, and only once.
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// One renderer per picture, parsed once (main thread only).
QSvgRenderer* renderer(const QString& name) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(name);
    if (found == renderers.end())
        found = renderers.emplace(name, std::make_unique<QSvgRenderer>(resourceOf(name))).first;
    // A picture that failed to parse stays in the cache and gives null each time; draw() then
    // paints nothing.
    return found->second->isValid() ? found->second.get() : nullptr;
}

}  // namespace

bool has(const QString& name) { return !name.isEmpty() && QFile::exists(resourceOf(name)); }

QString named(const QString& name) { return has(name) ? name : QStringLiteral("burst"); }

void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    QSvgRenderer* svg = renderer(named(name));
    if (!svg || box.isEmpty()) return;
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // Drawn in black on a clear image at the device's resolution, then
    // coloured where it is opaque.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional size keeps its last row and column: 15 at a ratio of 1.5 is
    // 22.5, so 23 pixels.
    const int pixels = int(std::ceil(side * ratio));
    QImage image(QSize(pixels, pixels), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter paint(&image);
        paint.setRenderHint(QPainter::Antialiasing);
        svg->render(&paint, QRectF(0, 0, side, side));
        // SourceIn keeps the alpha already in the image and takes only the colour from the fill,
        // so soft edges stay soft.
        paint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        paint.fillRect(QRectF(0, 0, side, side), color);
    }
    painter.drawImage(square.topLeft(), image);
}

}  // namespace SvgSymbols

// Keeps the address of `color`, not a copy: what is passed must outlive the widget.
SvgSymbol::SvgSymbol(const QString& name, int size, const Palette::Color& color, QWidget* parent)
    : QWidget(parent), name_(SvgSymbols::named(name)), size_(size), color_(&color) {
    ensureKitAccessibility();
    setProperty("varnelDecorative", true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SvgSymbol::setLabel(const QString& label) {
    setProperty("varnelDecorative", label.isEmpty());
    setAccessibleName(label);
}

QSize SvgSymbol::sizeHint() const { return {size_, size_}; }

void SvgSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    SvgSymbols::draw(painter, name_, box, (*color_)());
}

}  // namespace varnel
