#pragma once
// What the find model's tests and the find panes' tests share: a small home
// folder as a real index, an announcer that records, and a find model over a
// map state whose jobs and clock are in the test's hand (HandExecutor.h).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapExecutor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Platform/Announcer.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "tests/Varnel/Map/MapFixture.h"
#include "tests/Varnel/Model/HandExecutor.h"

namespace varnel::test {

class RecordingAnnouncer final : public Announcer {
public:
    QStringList said;
    void announce(const QString& text) override { said << text; }
};

// The home folder of the find tests; ids are positions in this list.
//   0 /data/home             folder
//   1   cache                folder
//   2     cache.db           file 5000 (developer)
//   3     Cached Data        folder
//   4       a.bin            file 100
//   5   Library              folder
//   6     Caches             folder
//   7       app.cache        file 3000 (apps)
//   8   photos               folder
//   9     beach.jpg          file 4000 (media), modified long ago
//  10     cat.jpg            file 2000 (media), modified lately
//  11   notes.txt            file 600 (documents), no date
//  12   Résumé.pdf           file 700 (documents)
inline std::vector<SmallNode> findHomeNodes(uint32_t lately) {
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    return {
        {ScanIndex::none, "home", folder, 0, 0},
        {0, "cache", folder, 0, 0},
        {1, "cache.db", file, 4, 5000, 0, lately},
        {1, "Cached Data", folder, 0, 0},
        {3, "a.bin", file, 0, 100, 0, lately},
        {0, "Library", folder, 0, 0},
        {5, "Caches", folder, 0, 0},
        {6, "app.cache", file, 1, 3000, 0, lately},
        {0, "photos", folder, 0, 0},
        {8, "beach.jpg", file, 2, 4000, 0, 100},
        {8, "cat.jpg", file, 2, 2000, 0, lately},
        {0, "notes.txt", file, 3, 600, 0, 0},
        {0, "R\xC3\xA9sum\xC3\xA9.pdf", file, 3, 700, 0, lately},
    };
}

// Seconds since 2001 of the test's "now" and a week before it.
inline constexpr int64_t findNowSeconds = 770'000'000;
inline constexpr uint32_t findLately = uint32_t(findNowSeconds - 7 * 86'400);

struct FindBench {
    IndexMaker maker;
    MapState map;
    HandExecutor runner;
    HandClock clock;
    RecordingAnnouncer announcer;
    std::shared_ptr<ScanIndex> index = maker.index(findHomeNodes(findLately));
    std::unique_ptr<FindModel> find;

    // `configure` may change the services before the model is made.
    explicit FindBench(std::chrono::milliseconds reportDelay = std::chrono::milliseconds(10),
                       const std::function<void(FindModel::Services&)>& configure = {}) {
        FindModel::Services services;
        services.executor = &runner;
        services.clock = &clock;
        services.announcer = &announcer;
        services.home = [] { return std::string("/data/home"); };
        services.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200 + findNowSeconds));
        };
        services.reportDelay = reportDelay;
        services.probeTick = std::chrono::milliseconds(1);
        services.places = [](const std::string& home) { return HomePlaces::defaults(home); };
        services.appDates = std::make_shared<FakeAppDates>();
        if (configure) configure(services);
        find = std::make_unique<FindModel>(map, std::move(services));
    }
    // Shows the index on the map and tells the find model, as the scan model
    // does; unless `pending`, the jobs every index change starts (quick wins
    // and apps, and any other) have answered on return.
    void show(std::shared_ptr<ScanIndex> shown = nullptr, bool pending = false) {
        if (shown) index = std::move(shown);
        map.show(std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{}), "home");
        find->indexChanged(index);
        if (!pending) runner.settle();
    }
    // The names of a list's rows, in order.
    static std::vector<std::string> names(const std::shared_ptr<const FoundList>& list) {
        std::vector<std::string> out;
        if (list)
            for (const FoundRow& row : list->rows) out.push_back(row.name);
        return out;
    }
};

}  // namespace varnel::test
