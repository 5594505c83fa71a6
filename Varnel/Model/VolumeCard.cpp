/*
 * Turns mounted volumes into cards and works out their free space. The list version of make runs
 * each volume through the single one, drops those that give no card and sorts the rest; isLow
 * builds on freeFraction, which builds on freeBytes.
 */
#include "Varnel/Model/VolumeCard.h"

#include <algorithm>

#include <QString>

#include "Varnel/Design/Formats.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel::VolumeCards {

// Use above capacity counts as no free space: capacity 100 with 120 used gives 0, not -20.
int64_t freeBytes(const VolumeCard& card) { return std::max<int64_t>(card.capacity - card.used, 0); }

std::optional<double> freeFraction(const VolumeCard& card) {
    if (card.capacity < 1) return std::nullopt;
    return double(freeBytes(card)) / double(card.capacity);
}

bool isLow(const VolumeCard& card) {
    const std::optional<double> fraction = freeFraction(card);
    // 40 free of 500 is 0.08 and low; 50 of 500 meets the limit and is not. Without a capacity
    // there is no fraction and the answer is false.
    return fraction && *fraction < 0.1;
}

std::optional<VolumeCard> make(const MountedVolume& volume, const QLocale& locale) {
    if (!volume.isLocal || !volume.isBrowsable || !volume.space) return std::nullopt;
    const bool startup = volume.mountPoint == "/";
    VolumeCard card;
    card.scanRoot = startup ? startupRoot : volume.mountPoint;
    card.id = card.scanRoot;
    if (volume.name && !volume.name->empty()) {
        card.name = *volume.name;
    } else {
        card.name = Paths::lastComponent(volume.mountPoint);
    }
    const char* kind = "External";
    card.symbol = "externaldrive";
    // The startup volume counts as internal even if isInternal is false, and removable is asked
    // only after internal.
    if (startup || volume.isInternal) {
        kind = "Internal";
        card.symbol = "internaldrive";
    } else if (volume.isRemovable) {
        kind = "Removable";
    }
    card.detail = std::string(kind) + " \u00B7 " + Formats::bytes(volume.space->capacity, locale).toStdString();
    card.used = volume.space->used;
    card.capacity = volume.space->capacity;
    card.identity = volume.identity;
    return card;
}

std::vector<VolumeCard> make(const std::vector<MountedVolume>& volumes, const QLocale& locale) {
    std::vector<VolumeCard> cards;
    for (const MountedVolume& volume : volumes) {
        if (auto card = make(volume, locale)) cards.push_back(std::move(*card));
    }
    std::stable_sort(cards.begin(), cards.end(), [](const VolumeCard& a, const VolumeCard& b) {
        // Two startup cards compare as equal, as a strict ordering needs, and stable_sort keeps
        // equal cards in the order of the input.
        if (a.scanRoot == startupRoot) return b.scanRoot != startupRoot;
        if (b.scanRoot == startupRoot) return false;
        if (a.name == b.name) return false;
        // Code-point order after canonical composition; QString compares UTF-16
        // units, which orders astral characters the same way except against
        // U+E000..U+FFFF, so compare code points explicitly.
        const QList<uint> left = QString::fromStdString(a.name).normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> right = QString::fromStdString(b.name).normalized(QString::NormalizationForm_C).toUcs4();
        // U+FF21 sorts before U+1F4BE here, though in UTF-16 the latter's lead unit D83D is the
        // smaller.
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return cards;
}

}  // namespace varnel::VolumeCards
