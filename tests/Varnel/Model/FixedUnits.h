#pragma once
// systemd's answer for the helper's units, fixed by the test: registered
// and listening, or not registered.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Helper/Platform/HelperUnits.h"

namespace varnel::test {

struct FixedUnits final : HelperUnits {
    std::atomic<bool> ready{false};
    // Registered but not turned on yet (enabled, its socket not listening):
    // the password of an approval turns it on.
    std::atomic<bool> waitsForApproval{false};
    std::atomic<int> approvals{0};
    Status status() override {
        Status status;
        status.answered = status.unitFilesInstalled = true;
        status.unitFileState = ready || waitsForApproval ? "enabled" : "disabled";
        status.socketActiveState = ready ? "active" : "inactive";
        return status;
    }
    std::string registerUnits() override { return {}; }
    std::string unregisterUnits() override { return {}; }
    std::string approve() override {
        ++approvals;
        if (waitsForApproval) ready = true;
        return {};
    }
};

// Fixed units made before an app model fixture (listed as the first base),
// whose helper client reads them: not ready until the test says so.
struct FixedUnitsFirst {
    std::shared_ptr<FixedUnits> units = std::make_shared<FixedUnits>();
    std::function<PrivilegedHelper*(QObject*)> helperOnUnits() const {
        return [units = units](QObject* parent) { return new PrivilegedHelper(units, [] { return true; }, parent); };
    }
};

}  // namespace varnel::test
