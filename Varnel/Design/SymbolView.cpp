#include "Varnel/Design/SymbolView.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "Varnel/Design/KitAccessibility.h"

// The static library's resources are registered by hand, once.
static void registerSymbols() { Q_INIT_RESOURCE(Varnel); }

namespace varnel {

namespace Symbols {

namespace {

QString resourceOf(const QString& name) {
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// One renderer per picture and colour, parsed once (main thread only): the
// picture's currentColor becomes the colour, so each shape is painted in it
// as a painter would paint it, anti-aliased edges and overlaps alike. The
// palette has a few dozen colours, so the cache stays small.
QSvgRenderer* renderer(const QString& name, QRgb rgb) {
    static std::map<std::pair<QString, QRgb>, std::unique_ptr<QSvgRenderer>> renderers;
    const auto key = std::make_pair(name, rgb);
    auto found = renderers.find(key);
    if (found == renderers.end()) {
        QFile file(resourceOf(name));
        QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        svg.replace("currentColor", QColor(rgb).name(QColor::HexRgb).toLatin1());
        found = renderers.emplace(key, std::make_unique<QSvgRenderer>(svg)).first;
    }
    return found->second->isValid() ? found->second.get() : nullptr;
}

}  // namespace

bool has(const QString& name) { return !name.isEmpty() && QFile::exists(resourceOf(name)); }

QString named(const QString& name) { return has(name) ? name : QStringLiteral("burst"); }

void draw(QPainter& painter, const QString& name, const QPointF& center, qreal size, const QColor& color) {
    QSvgRenderer* svg = renderer(named(name), color.rgb());
    if (!svg || size <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * color.alphaF());
    svg->render(&painter, QRectF(center.x() - size / 2, center.y() - size / 2, size, size));
    painter.restore();
}

void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    draw(painter, name, box.center(), std::min(box.width(), box.height()), color);
}

}  // namespace Symbols

SymbolView::SymbolView(const QString& name, int size, const Palette::Color& color, QWidget* parent)
    : QWidget(parent), name_(Symbols::named(name)), size_(size), color_(&color) {
    ensureKitAccessibility();
    setProperty("varnelDecorative", true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(size, size);
}

void SymbolView::setLabel(const QString& label) {
    setProperty("varnelDecorative", label.isEmpty());
    setAccessibleName(label);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::draw(painter, name_, QRectF(rect()).center(), size_, (*color_)());
}

}  // namespace varnel
