#include "VarnelCore/Find/AppDates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>

#include "VarnelCore/Platform/Mounts.h"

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

// The newest access time of the regular files directly in `folder`.
std::optional<AppDates::Date> newestAccess(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<AppDates::Date> newest;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct statx info {};
        if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_ATIME, &info) != 0)
            continue;
        if ((info.stx_mask & STATX_ATIME) == 0 || !S_ISREG(info.stx_mode)) continue;
        const AppDates::Date accessed = dateOf(info.stx_atime);
        if (!newest || accessed > *newest) newest = accessed;
    }
    return newest;
}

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
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_BTIME, &info) != 0) return dates;
    // Not every file system records a birth time (and some kernels do not pass it on).
    if ((info.stx_mask & STATX_BTIME) != 0) dates.added = dateOf(info.stx_btime);
    const std::string folder = executableFolder(path);
    if (mountKeepsAccessTimes(folder)) dates.lastOpened = newestAccess(folder);
    return dates;
}

}  // namespace varnel
