#pragma once
// One installed app found in a scan, in any of the shapes apps take on Linux.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

struct InstalledApp {
    enum class Form : uint8_t {
        bundle,    // a folder named *.app
        flatpak,   // a folder in a Flatpak installation's app folder, named by the app's id
        appImage,  // one file named *.AppImage
        opt,       // a folder directly below /opt
    };

    uint32_t id = 0;    // the app's node in the scan index
    std::string name;   // shown to people: see UnusedApps::installed
    std::string path;   // the display path
    int64_t bytes = 0;  // totalSize of the node
    Form form = Form::bundle;
    bool operator==(const InstalledApp&) const = default;

    // Why the app is not offered for the Trash or for deleting; empty when it is.
    std::string_view deleteDisabledReason() const;
};

// The reason a Flatpak app's delete actions are disabled: the software
// manager removes it together with what Flatpak keeps of it elsewhere.
inline constexpr std::string_view flatpakDeleteReason =
    "Flatpak apps are removed with your software manager, not moved to the Trash.";

inline std::string_view InstalledApp::deleteDisabledReason() const {
    return form == Form::flatpak ? flatpakDeleteReason : std::string_view();
}

}  // namespace varnel
