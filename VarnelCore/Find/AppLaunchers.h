#pragma once
// The launchers of an app that is one file (an AppImage): the desktop
// entries in the person's applications folder whose Exec runs it. They give
// the app the name and icon the app menu shows, and they go with the app
// when it is moved to the Trash, so the menu keeps no entry that runs
// nothing.
//
// Threading: stateless; reads the folder and its entries, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct AppLauncher {
    std::string path;  // the desktop entry
    std::string name;  // its Name, repaired for display; may be empty
    std::string icon;  // its Icon: a theme name or an absolute path; may be empty
    bool operator==(const AppLauncher&) const = default;
};

namespace AppLaunchers {

// The words of an Exec value whose string escapes are undone: split at
// unquoted spaces and tabs; inside double quotes a backslash keeps the next
// of " ` $ \ as it is. Absent for an unclosed quote.
std::optional<std::vector<std::string>> execWords(std::string_view exec);

// Whether the entry `text` runs `program`: one of its Exec's words is that
// path exactly.
bool runs(std::string_view text, std::string_view program);

// The desktop entries (*.desktop, regular files, not below subfolders) in
// `folder` that run `program`, by path. None when the folder cannot be read.
std::vector<AppLauncher> of(const std::string& program, const std::string& folder);

// The paths of those entries: what goes to the Trash with the app.
std::vector<std::string> launchersOf(const std::string& appImage, const std::string& folder);

}  // namespace AppLaunchers
}  // namespace varnel
