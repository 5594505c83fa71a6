#pragma once
// The helper's two systemd units as the application sees them: whether the
// installation holds them, whether it can be trusted as root's, what systemd
// says of them, and the changes registration makes. SystemdUnits talks to
// systemd's manager over D-Bus; tests give their own.
//
// Threads: every member blocks on the bus; call them on a pool thread, never
// on the GUI thread. One call at a time per object.

#include <chrono>
#include <string>
#include <vector>

namespace varnel {

class HelperUnits {
public:
    struct Status {
        // Why the installation is not root's alone (the executable, the
        // helper, the unit files or a folder above them); empty when it is.
        std::string untrusted;
        bool unitFilesInstalled = false;  // both unit files lie in the installation
        bool answered = false;            // systemd answered; else `error` says why
        std::string error;
        std::string unitFileState;      // of the socket unit; empty when systemd does not know it
        std::string socketActiveState;  // "active", "inactive", "failed", ...
    };

    virtual ~HelperUnits() = default;
    virtual Status status() = 0;
    // Each returns the empty text on success, else systemd's error message.
    virtual std::string registerUnits() = 0;    // link the service, enable and start the socket
    virtual std::string unregisterUnits() = 0;  // stop and disable both
    virtual std::string approve() = 0;          // unmask, clear a failure, start the socket again
};

// Where the installed program keeps itself, its helper and the helper's
// units.
struct HelperInstallation {
    std::string application;  // the application executable
    std::string helper;       // the helper executable
    std::string unitFolder;   // holds <label>.socket and <label>.service
    std::string label;        // the units' base name

    std::string socketUnit() const { return label + ".socket"; }
    std::string serviceUnit() const { return label + ".service"; }
    // The build's install paths.
    static HelperInstallation installed();
};

class SystemdUnits final : public HelperUnits {
public:
    // The system bus, or the bus at `address` when one is given.
    explicit SystemdUnits(HelperInstallation installation, std::string address = {});

    Status status() override;
    std::string registerUnits() override;
    std::string unregisterUnits() override;
    std::string approve() override;

    // Status calls give up after this; changes wait for the password dialog.
    static constexpr std::chrono::milliseconds statusTimeout{2'000};
    static constexpr std::chrono::milliseconds changeTimeout{300'000};

    // Empty when `paths` and every folder above them are root's alone, else
    // why not.
    static std::string untrusted(const std::vector<std::string>& paths);

private:
    HelperInstallation installation_;
    std::string address_;
};

}  // namespace varnel
