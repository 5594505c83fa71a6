#pragma once
// When an app was last opened and when it was added, and the name an app
// gives itself. Linux keeps no record of app use, so the system
// implementation derives the dates from the file system: added is the app's
// birth time (when the file system records one); last opened is the newest
// access time of the app's executables, and only on a mount that keeps access
// times (relatime keeps it within a day). Either may be absent; an absent
// last use never makes an app unused. The name is a Flatpak app's, from its
// desktop entry.
//
// Threading: implementations keep no state between calls; read() may run on
// any thread (the application calls it off the main thread, once per app).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VarnelCore/Find/InstalledApp.h"

namespace varnel {

class AppDates {
public:
    using Date = std::chrono::system_clock::time_point;
    struct Dates {
        std::optional<Date> lastOpened;
        std::optional<Date> added;
        bool operator==(const Dates&) const = default;
    };

    virtual ~AppDates() = default;
    // The dates of the bundle at `path`; both absent when nothing is known.
    virtual Dates read(const std::string& path) const = 0;
    // The dates of `app`, read the way its form needs; a bundle's as read().
    virtual Dates dates(const InstalledApp& app) const { return read(app.path); }
    // The name `app` gives itself where the system keeps one; absent
    // otherwise, and the name found in the scan stands.
    virtual std::optional<std::string> name(const InstalledApp& /*app*/) const { return std::nullopt; }
    // The icon its desktop entry names (a theme name or an absolute path);
    // absent without one.
    virtual std::optional<std::string> icon(const InstalledApp& /*app*/) const { return std::nullopt; }
};

// Dates from the file system of this machine.
class SystemAppDates final : public AppDates {
public:
    // `launchers`: the person's folder of desktop entries (data home +
    // "/applications"), where an AppImage's launcher lies; empty for none.
    explicit SystemAppDates(std::string launchers = {}) : launchers_(std::move(launchers)) {}
    Dates read(const std::string& path) const override;
    // Last opened, by form: a Flatpak app's files/bin of its active
    // deployment; an AppImage's own access time; for a folder below /opt the
    // executable files in it and in its direct subfolders.
    Dates dates(const InstalledApp& app) const override;
    // A Flatpak app's Name from the desktop entry it exports under its own
    // id; an AppImage's from its launcher (AppLaunchers).
    std::optional<std::string> name(const InstalledApp& app) const override;
    // The Icon of the same entry.
    std::optional<std::string> icon(const InstalledApp& app) const override;

    // The folder whose files an app's launch reads: "<bundle>/Contents/MacOS"
    // when it is a folder, else the bundle itself (its top level only).
    static std::string executableFolder(const std::string& bundle);
    // Whether a mount with these options (the comma-separated mount options
    // of mountinfo) records reads: not with "noatime"; with "relatime",
    // "strictatime" or neither, yes.
    static bool keepsAccessTimes(std::string_view mountOptions);
    // The mount options of mount `id` in mountinfo `text`; absent when the
    // text has no such mount.
    static std::optional<std::string> mountOptions(std::string_view text, uint64_t id);

private:
    std::optional<std::string> entryValue(const InstalledApp& app, std::string_view key) const;

    std::string launchers_;
};

// Fixed dates and names by path, for tests and previews; unknown paths give
// nothing. Every form of app is read by its path alone.
class FakeAppDates final : public AppDates {
public:
    FakeAppDates() = default;
    explicit FakeAppDates(std::map<std::string, Dates> dates) : dates_(std::move(dates)) {}
    void set(const std::string& path, Dates dates) { dates_[path] = dates; }
    void setName(const std::string& path, std::string name) { names_[path] = std::move(name); }
    Dates read(const std::string& path) const override {
        auto found = dates_.find(path);
        return found == dates_.end() ? Dates{} : found->second;
    }
    void setIcon(const std::string& path, std::string icon) { icons_[path] = std::move(icon); }
    std::optional<std::string> name(const InstalledApp& app) const override {
        auto found = names_.find(app.path);
        return found == names_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<std::string> icon(const InstalledApp& app) const override {
        auto found = icons_.find(app.path);
        return found == icons_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

private:
    std::map<std::string, Dates> dates_;
    std::map<std::string, std::string> names_;
    std::map<std::string, std::string> icons_;
};

}  // namespace varnel
