#pragma once
// The outline on small real contents: a map state, an executor the test
// cranks by hand (so a live refresh reads and lands when the test says),
// the controller and its table, shown offscreen; plus a spy on every
// signal of the model.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaMethod>
#include <QSignalSpy>

#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "tests/Varnel/Model/MapFixture.h"

namespace varnel::outline_test {

// Work waits until the test runs it; its continuation runs right after.
class CrankedExecutor final : public Executor {
public:
    std::deque<Work> waiting;
    void start(Work work) override { waiting.push_back(std::move(work)); }
    // Runs every waiting work and delivers its result; returns how many ran.
    int runAll() {
        int ran = 0;
        while (!waiting.empty()) {
            Work work = std::move(waiting.front());
            waiting.pop_front();
            if (Continuation done = work()) done();
            ++ran;
        }
        return ran;
    }
};

struct Outline {
    MapState state;
    MapHandOver handOver;
    MapMeasurements measurements;
    CrankedExecutor executor;
    OutlineController controller{state, executor};
    OutlineTable table{controller};

    Outline() {
        controller.setHandOver(&handOver);
        controller.setMeasurements(&measurements);
        table.resize(900, 420);
        table.show();
        controller.stateChanged();
    }
    QModelIndex row(uint32_t node, int column = 0) const { return controller.indexOf(node, column); }
    QString text(uint32_t node, int column) const { return row(node, column).data().toString(); }
    bool isOpen(uint32_t node) const { return row(node).isValid() && table.isExpanded(row(node)); }
    void open(uint32_t node) { table.expand(row(node)); }
    // The nodes of a folder's rows in table order.
    std::vector<uint32_t> rowsOf(uint32_t folder) const {
        std::vector<uint32_t> nodes;
        const QModelIndex parent = row(folder);
        for (int i = 0; i < controller.rowCount(parent); ++i) {
            nodes.push_back(OutlineController::nodeOf(controller.index(i, 0, parent)));
        }
        return nodes;
    }
    // One whole live refresh: started, read and applied.
    void refresh() {
        controller.refreshLive();
        executor.runAll();
    }
};

// A running scan of "scan": the root read (folders a, b, c and a big file),
// then a (folders a1, a2), then a1 (a big file). b and c are waiting.
struct GrowingScan {
    std::shared_ptr<LiveTree> tree = std::make_shared<LiveTree>("scan", "/data/scan", 0, 0);
    uint32_t a = 0, b = 0, c = 0, a1 = 0, a2 = 0;

    GrowingScan() {
        LiveReport root;
        folder(root, "a");
        folder(root, "b");
        folder(root, "c");
        file(root, "big.iso", 8 << 20);
        a = tree->record(0, root);
        b = a + 1;
        c = a + 2;
        LiveReport inA;
        folder(inA, "a1");
        folder(inA, "a2");
        a1 = tree->record(a, inA);
        a2 = a1 + 1;
        LiveReport inA1;
        file(inA1, "x.mov", 3 << 20);
        tree->record(a1, inA1);
    }
    static void folder(LiveReport& report, const std::string& name) {
        report.addFolder(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }
    static void file(LiveReport& report, const std::string& name, int64_t bytes) {
        report.addFile(reinterpret_cast<const uint8_t*>(name.data()), name.size(), bytes, 2);
    }
};

// A root holding `wide` (with `count` files) and a file.
inline std::vector<test::SmallNode> wideNodes(int count) {
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0},
                                       {0, "wide", NodeFlags::folder, 0, 0},
                                       {0, "other", NodeFlags::file, 0, 10}};
    for (int i = 0; i < count; ++i) nodes.push_back({1, "f" + std::to_string(i), NodeFlags::file, 0, 1 + i});
    return nodes;
}

// The rows the table shows, top to bottom, from the model and what is open:
// the oracle for which row a pixel shows.
inline std::vector<uint32_t> shownInOrder(const Outline& outline) {
    std::vector<uint32_t> nodes;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < outline.controller.rowCount(parent); ++i) {
            const QModelIndex child = outline.controller.index(i, 0, parent);
            nodes.push_back(OutlineController::nodeOf(child));
            if (outline.table.isExpanded(child)) walk(child);
        }
    };
    walk(QModelIndex());
    return nodes;
}

// Counts every signal the model emits.
class ModelSignals {
public:
    explicit ModelSignals(QAbstractItemModel& model) {
        const QMetaObject& meta = QAbstractItemModel::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal || method.access() != QMetaMethod::Public) continue;
            spies_.push_back(std::make_unique<QSignalSpy>(&model, method));
            names_.push_back(method.name().toStdString());
        }
    }
    // "name xN" for each signal that fired.
    std::vector<std::string> fired() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < spies_.size(); ++i) {
            if (spies_[i]->count()) out.push_back(names_[i] + " x" + std::to_string(spies_[i]->count()));
        }
        return out;
    }
    int count(const std::string& name) const {
        int total = 0;
        for (size_t i = 0; i < spies_.size(); ++i) {
            if (names_[i] == name) total += int(spies_[i]->count());
        }
        return total;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
    std::vector<std::string> names_;
};

}  // namespace varnel::outline_test
