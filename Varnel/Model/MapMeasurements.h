#pragma once
// The measurement lines of one scan window: how long the first map took
// after a scan or an open was asked for, how the last zoom's frames went,
// and how long the outline took to open or sort many rows. Written by the
// scan model (when it was asked), the map canvas and the outline; read by
// the sidebar's diagnostics and the benchmarks. The scan model owns it;
// views that are given none write no lines.
//
// Observed properties announce a write through their signal only when the
// value changed. GUI thread only.

#include <optional>
#include <string>

#include <QObject>

namespace varnel {

class MapMeasurements final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- Observed.
    // "map after <n> ms", set by mapShown.
    const std::optional<std::string>& firstMap() const { return firstMap_; }
    void setFirstMap(std::optional<std::string> line);
    // The frames of the last zoom, set by the canvas when a zoom ends.
    const std::optional<std::string>& frameReport() const { return frameReport_; }
    void setFrameReport(std::optional<std::string> report);
    // The outline's timing of opening or sorting many rows.
    const std::optional<std::string>& outlineReport() const { return outlineReport_; }
    void setOutlineReport(std::optional<std::string> line);

    // ---- Not observed.
    // Media seconds of the last scan or open request, until the first map
    // after it.
    const std::optional<double>& requestedAt() const { return requestedAt_; }
    // A scan or an open was asked for at `at` (media seconds); called by the
    // scan model.
    void request(double at) { requestedAt_ = at; }
    // A map with tiles is on show at `at`; called by the canvas. The first
    // after a request sets `firstMap` to "map after <n> ms" and ends the
    // request.
    void mapShown(double at);

Q_SIGNALS:
    void firstMapChanged();
    void frameReportChanged();
    void outlineReportChanged();

private:
    std::optional<std::string> firstMap_;
    std::optional<std::string> frameReport_;
    std::optional<std::string> outlineReport_;
    std::optional<double> requestedAt_;
};

}  // namespace varnel
