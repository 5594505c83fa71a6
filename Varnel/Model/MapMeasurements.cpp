#include "Varnel/Model/MapMeasurements.h"

#include <cstdint>
#include <utility>

#include "Varnel/Platform/Observable.h"

namespace varnel {

void MapMeasurements::setFirstMap(std::optional<std::string> line) {
    if (assignChanged(firstMap_, std::move(line))) Q_EMIT firstMapChanged();
}

void MapMeasurements::mapShown(double at) {
    if (!requestedAt_) return;
    setFirstMap("map after " + std::to_string(int64_t((at - *requestedAt_) * 1000)) + " ms");
    requestedAt_.reset();
}

void MapMeasurements::setFrameReport(std::optional<std::string> report) {
    if (assignChanged(frameReport_, std::move(report))) Q_EMIT frameReportChanged();
}

void MapMeasurements::setOutlineReport(std::optional<std::string> line) {
    if (assignChanged(outlineReport_, std::move(line))) Q_EMIT outlineReportChanged();
}

}  // namespace varnel
