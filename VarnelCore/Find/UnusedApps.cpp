#include "VarnelCore/Find/UnusedApps.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel::UnusedApps {

namespace {

constexpr std::string_view bundleExtension = ".app";

struct Finder {
    const ScanIndex& index;
    IndexColumn<uint8_t> flags;
    IndexColumn<int64_t> totalSize;
    std::unordered_set<uint32_t> taken;
    std::vector<InstalledApp> result;

    // Tests `node` as a bundle; a plain folder is looked into once more when
    // `lookInto` holds.
    void consider(uint32_t node, bool lookInto) {
        if ((flags[node] & NodeFlags::typeMask) != NodeFlags::folder || !index.isPresent(node)) return;
        const std::string name = index.name(node);
        const std::string lowered = Text::lowercased(name);
        const bool isBundle = Text::characterCount(name) >= 5 && lowered.size() >= bundleExtension.size() &&
                              lowered.compare(lowered.size() - bundleExtension.size(), bundleExtension.size(),
                                              bundleExtension) == 0;
        if (isBundle) {
            if (!taken.insert(node).second) return;
            // No letter outside ASCII lowers to ".app", so the name's last four
            // characters are these four bytes.
            result.push_back({node, name.substr(0, name.size() - bundleExtension.size()), index.displayPath(node),
                              totalSize[node]});
            return;
        }
        if (!lookInto) return;
        for (uint32_t child : index.children(node)) consider(child, false);
    }
};

}  // namespace

std::vector<InstalledApp> installed(const ScanIndex& index, const std::vector<std::string>& folders) {
    Finder finder{index, index.flags(), index.totalSize(), {}, {}};
    for (const std::string& folder : folders) {
        // The path as given, else its data-volume form, else its display form.
        const auto node = index.nodeAtEitherPath(folder);
        if (!node) continue;
        for (uint32_t child : index.children(*node)) finder.consider(child, true);
    }
    std::stable_sort(finder.result.begin(), finder.result.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return std::move(finder.result);
}

bool isUnused(std::optional<std::chrono::system_clock::time_point> lastOpened,
              std::optional<std::chrono::system_clock::time_point> /*added*/,
              std::chrono::system_clock::time_point cutoff) {
    return lastOpened.has_value() && *lastOpened < cutoff;
}

}  // namespace varnel::UnusedApps
