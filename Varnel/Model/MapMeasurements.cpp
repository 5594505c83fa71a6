#include "Varnel/Model/MapMeasurements.h"

#include <utility>

#include "Varnel/Platform/Observable.h"

namespace varnel {

void MapMeasurements::setFirstMap(std::optional<std::string> line) {
    if (assignChanged(firstMap_, std::move(line))) Q_EMIT firstMapChanged();
}

void MapMeasurements::setFrameReport(std::optional<std::string> report) {
    if (assignChanged(frameReport_, std::move(report))) Q_EMIT frameReportChanged();
}

void MapMeasurements::setOutlineReport(std::optional<std::string> line) {
    if (assignChanged(outlineReport_, std::move(line))) Q_EMIT outlineReportChanged();
}

}  // namespace varnel
