#include "VarnelCore/Find/AppDates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>

#include "VarnelCore/Find/AppLaunchers.h"
#include "VarnelCore/Platform/DesktopEntry.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/Mounts.h"
#include "VarnelCore/Platform/SmallFile.h"

namespace varnel {

namespace {

AppDates::Date dateOf(const struct statx_timestamp& stamp) {
    const auto sinceEpoch = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    return AppDates::Date(std::chrono::duration_cast<AppDates::Date::duration>(sinceEpoch));
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> readWhole(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    ssize_t n;
    // Files under /proc report no size: read until the end.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

// Whether reads of files on the mount holding `folder` update access times.
// Unknown counts as no: a last use that cannot be trusted is no last use.
bool mountKeepsAccessTimes(const std::string& folder) {
    const auto text = readWhole("/proc/self/mountinfo");
    if (!text) return false;
    const auto mount = Mounts::find(folder, Mounts::parse(*text));
    if (!mount) return false;
    const auto options = SystemAppDates::mountOptions(*text, mount->id);
    return options && SystemAppDates::keepsAccessTimes(*options);
}

// Bounds the look into an app folder below /opt, whose tree may be large.
constexpr int accessEntryLimit = 4096;

struct AccessSearch {
    bool executablesOnly = false;  // only files with an execute bit count
    int entriesLeft = accessEntryLimit;
    std::optional<AppDates::Date> newest;

    // The regular files in the folder open at `fd` (taken over and closed).
    void look(int fd, int levelsLeft) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (--entriesLeft < 0) return;
            struct statx info {};
            if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_ATIME,
                        &info) != 0)
                continue;
            if (S_ISDIR(info.stx_mode) && levelsLeft > 0) {
                const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) look(child, levelsLeft - 1);
                continue;
            }
            if ((info.stx_mask & STATX_ATIME) == 0 || !S_ISREG(info.stx_mode)) continue;
            if (executablesOnly && (info.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) continue;
            const AppDates::Date accessed = dateOf(info.stx_atime);
            if (!newest || accessed > *newest) newest = accessed;
        }
    }
};

// The newest access time of the regular files in `folder` (symbolic links on
// the way to it followed, none inside it), and of its subfolders down to
// `depth` levels.
std::optional<AppDates::Date> newestAccess(const std::string& folder, bool executablesOnly = false, int depth = 0) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    AccessSearch search;
    search.executablesOnly = executablesOnly;
    search.look(fd, depth);
    return search.newest;
}

// The birth time of the item at `path`, when the file system keeps one.
std::optional<AppDates::Date> birthOf(const std::string& path, bool& exists) {
    struct statx info {};
    exists = ::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_BTIME, &info) == 0;
    // Not every file system records a birth time (and some kernels do not pass it on).
    if (!exists || (info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    return dateOf(info.stx_btime);
}

// A Flatpak app's deployment in use: <app>/current/active, both links that
// Flatpak points at the branch and the commit it runs.
std::string activeDeployment(const std::string& app) { return app + "/current/active"; }

}  // namespace

std::string SystemAppDates::executableFolder(const std::string& bundle) {
    std::string folder = bundle + "/Contents/MacOS";
    return isFolder(folder) ? folder : bundle;
}

bool SystemAppDates::keepsAccessTimes(std::string_view mountOptions) {
    while (!mountOptions.empty()) {
        const size_t comma = mountOptions.find(',');
        if (mountOptions.substr(0, comma) == "noatime") return false;
        if (comma == std::string_view::npos) break;
        mountOptions.remove_prefix(comma + 1);
    }
    return true;
}

std::optional<std::string> SystemAppDates::mountOptions(std::string_view text, uint64_t id) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // id parent major:minor root mount-point options ...
        std::string_view fields[6];
        size_t found = 0;
        while (found < 6 && !line.empty()) {
            const size_t space = line.find(' ');
            fields[found++] = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        if (found < 6) continue;
        uint64_t lineID = 0;
        const auto [at, error] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), lineID);
        if (error != std::errc() || at != fields[0].data() + fields[0].size() || lineID != id) continue;
        return std::string(fields[5]);
    }
    return std::nullopt;
}

AppDates::Dates SystemAppDates::read(const std::string& path) const {
    Dates dates;
    bool exists = false;
    dates.added = birthOf(path, exists);
    if (!exists) return dates;
    const std::string folder = executableFolder(path);
    if (mountKeepsAccessTimes(folder)) dates.lastOpened = newestAccess(folder);
    return dates;
}

AppDates::Dates SystemAppDates::dates(const InstalledApp& app) const {
    if (app.form == InstalledApp::Form::bundle) return read(app.path);
    Dates dates;
    bool exists = false;
    dates.added = birthOf(app.path, exists);
    if (!exists || !mountKeepsAccessTimes(app.path)) return dates;
    switch (app.form) {
    case InstalledApp::Form::appImage: {
        struct statx info {};
        if (::statx(AT_FDCWD, app.path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_ATIME,
                    &info) == 0 &&
            (info.stx_mask & STATX_ATIME) != 0 && S_ISREG(info.stx_mode))
            dates.lastOpened = dateOf(info.stx_atime);
        break;
    }
    case InstalledApp::Form::flatpak: dates.lastOpened = newestAccess(activeDeployment(app.path) + "/files/bin"); break;
    case InstalledApp::Form::opt: dates.lastOpened = newestAccess(app.path, true, 1); break;
    case InstalledApp::Form::bundle: break;
    }
    return dates;
}

std::optional<std::string> SystemAppDates::entryValue(const InstalledApp& app, std::string_view key) const {
    if (app.form == InstalledApp::Form::appImage) {
        if (launchers_.empty()) return std::nullopt;
        for (const AppLauncher& launcher : AppLaunchers::of(app.path, launchers_)) {
            const std::string& found = key == "Name" ? launcher.name : launcher.icon;
            if (!found.empty()) return found;
        }
        return std::nullopt;
    }
    if (app.form != InstalledApp::Form::flatpak) return std::nullopt;
    const std::string id = Paths::lastComponent(app.path);
    const std::string entry = activeDeployment(app.path) + "/export/share/applications/" + id + ".desktop";
    if (key == "Name") return DesktopEntry::nameOfFile(entry);
    const auto text = SmallFile::read(entry, 256 * 1024);
    return text ? DesktopEntry::value(*text, key) : std::nullopt;
}

std::optional<std::string> SystemAppDates::name(const InstalledApp& app) const { return entryValue(app, "Name"); }

std::optional<std::string> SystemAppDates::icon(const InstalledApp& app) const { return entryValue(app, "Icon"); }

}  // namespace varnel
