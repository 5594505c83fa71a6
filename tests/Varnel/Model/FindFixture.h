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
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Platform/Announcer.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "tests/Varnel/Model/MapFixture.h"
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

// Seconds of the tests' "now" (FindFixture) as a date.
inline std::chrono::system_clock::time_point findDaysAgo(int64_t days) {
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(978'307'200 + findNowSeconds - days * 86'400));
}

// A home with a Linux place of each role; ids are positions in this list.
//  0 /data/home
//  1   .cache            6   .local/share      17  Downloads
//  2     thumbnails      8       Trash/files   18    old.iso      (100 days old, review)
//  4     pip             12      flatpak/app   19  Android/Sdk/system-images
//                        14        com.spotify.Client              (components)
//  23  Applications: Krita.AppImage, Tools/Blender.AppImage
inline std::vector<SmallNode> placesHome() {
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    const uint32_t old = uint32_t(test::findNowSeconds - 100 * 86'400);
    return {
        {ScanIndex::none, "home", folder},
        {0, ".cache", folder},
        {1, "thumbnails", folder},
        {2, "t.png", file, 1, 3000},
        {1, "pip", folder},
        {4, "http.bin", file, 4, 2000},
        {0, ".local", folder},
        {6, "share", folder},
        {7, "Trash", folder},
        {8, "files", folder},
        {9, "old.jpg", file, 2, 1000},
        {8, "info", folder},
        {7, "flatpak", folder},
        {12, "app", folder},
        {13, "com.spotify.Client", folder},
        {14, "files.bin", file, 1, 5000},
        {0, "notes.txt", file, 3, 10},
        {0, "Downloads", folder},
        {17, "old.iso", file, 0, 500, 0, old},
        {0, "Android", folder},
        {19, "Sdk", folder},
        {20, "system-images", folder},
        {21, "system.img", file, 4, 4000},
        {0, "Applications", folder},
        {23, "Krita.AppImage", file, 1, 6000},
        {23, "Tools", folder},
        {25, "Blender.AppImage", file, 1, 7000},
    };
}


// The apps of placesHome: Krita last ran 100 days ago, Blender 200, the
// Flatpak app (which calls itself Spotify) a week ago.
inline void placesHomeDates(FakeAppDates& dates) {
    const std::string apps = "/data/home/Applications/";
    const std::string spotify = "/data/home/.local/share/flatpak/app/com.spotify.Client";
    dates.set(apps + "Krita.AppImage", {findDaysAgo(100), findDaysAgo(400)});
    dates.set(apps + "Tools/Blender.AppImage", {findDaysAgo(200), std::nullopt});
    dates.set(spotify, {findDaysAgo(7), std::nullopt});
    dates.setName(spotify, "Spotify");
}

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
