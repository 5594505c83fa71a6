#pragma once
// The map canvas's logic without a GPU: a recording renderer, an executor
// the test cranks by hand (so results arrive in the order a test picks), a
// clock the test sets, and a canvas on a map state that shows small real
// contents.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Model/MapFixture.h"
#include "tests/Varnel/Model/HandExecutor.h"

namespace varnel::test {

class FakeRenderer final : public MapRendering {
public:
    std::optional<MapBuffers> adopted;
    std::optional<MapLitTiles> lit;
    int empties = 0;
    int draws = 0;
    std::optional<MapUniforms> lastUniforms;
    std::optional<MapRect> lastRing;

    void adopt(const MapBuffers& buffers) override {
        adopted = buffers;
        lit = buffers.lit;
    }
    void setLit(const std::optional<MapLitTiles>& flags) override { lit = flags; }
    void empty() override {
        ++empties;
        adopted.reset();
        lit.reset();
    }
    int64_t tileCount() const override { return adopted ? adopted->count : 0; }
    void draw(const MapUniforms& uniforms, const MapColor&, const std::optional<MapRect>& ring) override {
        ++draws;
        lastUniforms = uniforms;
        lastRing = ring;
    }
};

class CanvasTest : public testing::Test {
public:
    test::IndexMaker maker;
    MapState state;
    MapHandOver handOver;
    MapMeasurements measurements;
    HandExecutor executor;
    HandClock clock;
    FakeRenderer* renderer = nullptr;
    std::unique_ptr<MapCanvas> canvas;
    std::vector<std::string> outlineLog;
    test::RecordingFollower outline{"outline", outlineLog};
    bool reduceMotion = false;

    void SetUp() override {
        auto made = std::make_unique<FakeRenderer>();
        renderer = made.get();
        canvas = std::make_unique<MapCanvas>(state, std::move(made), executor, clock);
        canvas->reduceMotion = [this] { return reduceMotion; };
        canvas->setHandOver(&handOver);
        canvas->setMeasurements(&measurements);
        canvas->setVisible(true);
        canvas->setViewSize(QSizeF(400, 300), 1);
        outline.followAsOutline(state, &handOver);
    }

    // Shows the home tree and installs its first layout.
    void showHome() {
        state.show(maker.tree(homeNodes()), "home");
        executor.settle();
        ASSERT_TRUE(canvas->layout());
    }
    // The view point at the centre of the first tile or frame of `node`.
    QPointF centreOf(uint32_t node) const {
        const std::optional<MapRect> r = canvas->layout()->frameOf(node);
        EXPECT_TRUE(r) << node;
        if (!r) return {};
        return QPointF((r->x + r->w / 2) / canvas->backingScale(), (r->y + r->h / 2) / canvas->backingScale());
    }
    // Runs every layout and every zoom to its end.
    void settleAll() {
        for (int i = 0; i < 100 && (!executor.waiting.empty() || !executor.done.empty() || canvas->zooming()); ++i) {
            executor.settle();
            runZoom();
        }
    }
    // Draws frames until the zoom ends, `step` seconds apart.
    void runZoom(double step = 1.0 / 60) {
        for (int i = 0; i < 1000 && canvas->zooming(); ++i) {
            canvas->drawFrame();
            clock.now += step;
        }
        QCoreApplication::processEvents();  // the parked layout comes on the next turn
    }
};

}  // namespace varnel::test
