#pragma once
// When an app was last opened and when it was added. Linux keeps no such
// record for apps, so the system implementation derives both from the file
// system: added is the bundle's birth time (when the file system records
// one); last opened is the newest access time of the files in the bundle's
// executable folder, and only on a mount that keeps access times. Either
// may be absent; an absent last use never makes an app unused.
//
// Threading: implementations keep no state between calls; read() may run on
// any thread (the application calls it off the main thread, once per app).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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
};

// Dates from the file system of this machine.
class SystemAppDates final : public AppDates {
public:
    Dates read(const std::string& path) const override;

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
};

// Fixed dates by path, for tests and previews; unknown paths give no dates.
class FakeAppDates final : public AppDates {
public:
    FakeAppDates() = default;
    explicit FakeAppDates(std::map<std::string, Dates> dates) : dates_(std::move(dates)) {}
    void set(const std::string& path, Dates dates) { dates_[path] = dates; }
    Dates read(const std::string& path) const override {
        auto found = dates_.find(path);
        return found == dates_.end() ? Dates{} : found->second;
    }

private:
    std::map<std::string, Dates> dates_;
};

}  // namespace varnel
