#pragma once
// What a view hands to the model so model code can open windows: a window by
// its scene identifier ("start") or a scan window by its key. The scenes
// bring an existing window forward instead of making a second one.

#include <functional>
#include <QString>

#include "Varnel/Model/ScanWindowKey.h"

namespace varnel {

struct OpenWindowAction {
    std::function<void(const QString& id)> openID;
    std::function<void(const ScanWindowKey& key)> openValue;

    void operator()(const QString& id) const { if (openID) openID(id); }
    void operator()(const ScanWindowKey& key) const { if (openValue) openValue(key); }
};

}  // namespace varnel
