#pragma once
// The low-disk notifier. Until the alerts are built it notifies nothing and
// keeps no history. Main thread.

#include <string>
#include <vector>

#include "Varnel/Model/VolumeCard.h"

namespace varnel {

class AppModel;

class LowDiskAlerts {
public:
    // The names of the volumes notified by this call.
    std::vector<std::string> check(const std::vector<VolumeCard>& volumes, bool enabled) {
        (void)volumes;
        lastEnabled = enabled;
        ++checks;
        return {};
    }
    std::vector<std::string> history;  // newest first, at most five
    AppModel* app = nullptr;           // not owned; set after the model's first refresh
    int checks = 0;
    bool lastEnabled = false;
};

}  // namespace varnel
