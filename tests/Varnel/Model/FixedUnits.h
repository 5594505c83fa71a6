#pragma once
// systemd's answer for the helper's units, fixed by the test: registered
// and listening, or not registered.
#include <atomic>
#include <string>

#include "Varnel/Helper/Platform/HelperUnits.h"

namespace varnel::test {

struct FixedUnits final : HelperUnits {
    std::atomic<bool> ready{false};
    Status status() override {
        Status status;
        status.answered = status.unitFilesInstalled = true;
        status.unitFileState = ready ? "enabled" : "disabled";
        status.socketActiveState = ready ? "active" : "inactive";
        return status;
    }
    std::string registerUnits() override { return {}; }
    std::string unregisterUnits() override { return {}; }
    std::string approve() override { return {}; }
};

}  // namespace varnel::test
