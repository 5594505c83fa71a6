#pragma once
// One mounted local volume as the start window, the tray menu and the
// low-disk alerts show it, with its saved scan when there is one. A plain
// value without equality (the app model announces the card list on every
// write).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>

#include "Varnel/Platform/VolumeSource.h"
#include "VarnelCore/Saved/SavedScan.h"

namespace varnel {

struct VolumeCard {
    std::string id;        // the scan root; persisted by the low-disk alerts
    std::string name;      // the label, else the mount point's last component
    std::string detail;    // kind word + " · " + capacity as a byte count
    std::string scanRoot;  // "/" for the startup volume, else the mount point
    int64_t used = 0;      // bytes in use on the volume
    int64_t capacity = 0;  // bytes
    std::string symbol;    // "internaldrive" or "externaldrive"
    std::optional<SavedScan> saved;
    ScanTarget::Volume identity;  // the volume's identity, so its scan root is identified without a stat
};

namespace VolumeCards {

// The startup volume's scan root: Linux's whole system lives under "/".
inline constexpr const char* startupRoot = "/";

// What every view and the low-disk alerts derive from a card alike.
// Free bytes: max(capacity − used, 0), what the user may still write (the
// volume source reads capacity as used + what df calls available).
int64_t freeBytes(const VolumeCard& card);
// Free bytes ÷ capacity in double precision; absent below a capacity of 1.
std::optional<double> freeFraction(const VolumeCard& card);
// Below a tenth free of a capacity of at least 1 byte; exactly a tenth is
// not low.
bool isLow(const VolumeCard& card);

// The card of one volume; nothing for a network, hidden or unreadable one.
std::optional<VolumeCard> make(const MountedVolume& volume, const QLocale& locale = QLocale());

// The cards of `volumes` in display order: the startup volume first, the
// others by name in plain code-point order (after NFC), equal names in mount
// order.
std::vector<VolumeCard> make(const std::vector<MountedVolume>& volumes, const QLocale& locale = QLocale());

}  // namespace VolumeCards
}  // namespace varnel
