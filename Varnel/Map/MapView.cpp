#include "Varnel/Map/MapView.h"

#include <memory>

#include <QLabel>

#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Map/MapDriver.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Map/MapFallback.h"

namespace varnel::MapView {

QWidget* make(MapState& state, const ScanClock& clock, QWidget* parent) {
    if (MapDriver::knownUnavailable()) return makeMapFallback(parent);
    // The executor is the widget's child: it goes after the canvas, which
    // the widget's destructor ends first.
    auto executor = std::make_unique<PoolExecutor>();
    auto* widget = new MapCanvasWidget(state, *executor, clock, parent);
    executor.release()->setParent(widget);
    return widget;
}

}  // namespace varnel::MapView
