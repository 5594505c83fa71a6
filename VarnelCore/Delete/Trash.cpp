// Moving to the Trash and back, after the freedesktop.org Trash
// layout 1.0: a Trash folder holds files/ (the items) and info/ (one
// "<name>.trashinfo" per item with its former path and the date).
//
// Every folder of a Trash is opened without following links and must belong
// to the user and be writable by nobody else; the info file is created
// exclusively before the move, and the move never replaces anything and
// never copies across volumes.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Delete/ParentCheck.h"
#include "VarnelCore/Delete/TrashInfo.h"
#include "VarnelCore/Paths/DataHome.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel::Deleter {

using namespace deleting;

namespace {

constexpr int searchFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr size_t nameLimit = 255;  // bytes of one name (NAME_MAX)
constexpr int maxCandidates = 10000;

// A Trash folder that could not be used: either unsafe (a link, another
// owner, writable by others) or a system call that failed.
struct TrashOpen {
    Descriptor folder;
    int error = 0;  // errno, or 0 with an invalid folder for an unsafe one
};

// Opens (creating it 0700 first when `create`) a folder of a Trash, which
// must be a real folder owned by `user` that nobody else may write to.
TrashOpen openTrashFolder(int dirfd, const std::string& name, uid_t user, bool create) {
    TrashOpen result;
    if (create && ::mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        result.error = errno;
        return result;
    }
    Descriptor folder(::openat(dirfd, name.c_str(), searchFlags | O_NOFOLLOW));
    if (!folder.valid()) {
        if (errno != ELOOP && errno != ENOTDIR) result.error = errno;
        return result;
    }
    Place place;
    if (placeAt(folder.get(), "", place) != 0) {
        result.error = errno;
        return result;
    }
    if (place.owner == user && (place.mode & 022) == 0) result.folder = std::move(folder);
    return result;
}

// Opens the user's data folder, creating what is missing 0700. Links are
// followed here: the path is the user's own setting.
Descriptor openDataHome(const std::string& path) {
    if (path.empty()) return {};
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
    return Descriptor(::open(path.c_str(), searchFlags));
}

// The chosen Trash: its folder, its path, and the folder that former paths
// are written relative to (empty for absolute paths, the home trash).
struct ChosenTrash {
    Descriptor folder;
    std::string path;
    std::string topPath;  // "/" or "/mnt/disk" for a top-directory trash
    bool topDirectory = false;
};

std::string joinFolders(const std::vector<std::string>& folders, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += "/" + folders[i];
    return path.empty() ? "/" : path;
}

[[noreturn]] void fail(const DeleteFailure& failure) { throw failure; }

// Fails with `code` (errno, taken before anything else can change it).
[[noreturn]] void failWith(const std::string& path, const CheckedItem& checked, int code) {
    fail(errnoFailure(path, code, existsAt(checked.parent.get(), checked.name)));
}

// The Trash of a mount other than the home's: in the mount's top folder,
// .Trash/<uid> when .Trash is a real sticky folder, else .Trash-<uid>.
ChosenTrash topDirectoryTrash(const std::string& path, const CheckedItem& checked, uid_t user) {
    // The top folder is the first folder on the way down that lies on the
    // item's mount; the way down is opened again without following links.
    Descriptor top(::open("/", searchFlags));
    size_t depth = 0;
    for (;;) {
        if (!top.valid()) failWith(path, checked, errno);
        Place place;
        if (placeAt(top.get(), "", place) != 0) failWith(path, checked, errno);
        if (place.sameMount(checked.item)) break;
        if (depth == checked.folders.size()) fail(refusalFor(path, noTrashSentence));
        top.reset(::openat(top.get(), checked.folders[depth].c_str(), searchFlags | O_NOFOLLOW));
        ++depth;
    }
    ChosenTrash chosen;
    chosen.topDirectory = true;
    chosen.topPath = joinFolders(checked.folders, depth);
    const std::string prefix = chosen.topPath == "/" ? "" : chosen.topPath;
    const std::string uid = std::to_string(user);

    struct stat shared {};
    if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        Descriptor sharedFolder(::openat(top.get(), ".Trash", searchFlags | O_NOFOLLOW));
        Place place;
        if (sharedFolder.valid() && placeAt(sharedFolder.get(), "", place) == 0 && (place.mode & S_ISVTX)) {
            TrashOpen own = openTrashFolder(sharedFolder.get(), uid, user, true);
            if (own.folder.valid()) {
                chosen.folder = std::move(own.folder);
                chosen.path = prefix + "/.Trash/" + uid;
                return chosen;
            }
        }
    }
    TrashOpen own = openTrashFolder(top.get(), ".Trash-" + uid, user, true);
    if (!own.folder.valid()) fail(refusalFor(path, noTrashSentence));
    chosen.folder = std::move(own.folder);
    chosen.path = prefix + "/.Trash-" + uid;
    return chosen;
}

ChosenTrash chooseTrash(const std::string& path, const CheckedItem& checked, uid_t user) {
    const std::string home = DataHome::currentHome();
    Descriptor data = openDataHome(DataHome::folder(home));
    Place homePlace;
    if (data.valid() && placeAt(data.get(), "", homePlace) == 0 && homePlace.sameMount(checked.item)) {
        TrashOpen trash = openTrashFolder(data.get(), "Trash", user, true);
        if (!trash.folder.valid()) {
            if (trash.error) failWith(path, checked, trash.error);
            fail(refusalFor(path, noTrashSentence));
        }
        ChosenTrash chosen;
        chosen.folder = std::move(trash.folder);
        chosen.path = DataHome::trash(home);
        return chosen;
    }
    return topDirectoryTrash(path, checked, user);
}

std::string localDate() {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

bool isNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `pieces` end in <a Trash>/files/<name>: a home trash "Trash", a
// ".Trash-<uid>", or ".Trash/<uid>".
bool isInTrash(const std::vector<std::string>& pieces) {
    if (pieces.size() < 3 || pieces[pieces.size() - 2] != "files") return false;
    const std::string& trash = pieces[pieces.size() - 3];
    if (trash == "Trash") return true;
    if (trash.size() > 7 && trash.compare(0, 7, ".Trash-") == 0 && isNumber(std::string_view(trash).substr(7))) {
        return true;
    }
    return pieces.size() >= 4 && pieces[pieces.size() - 4] == ".Trash" && isNumber(trash);
}

}  // namespace

std::optional<std::string> trashHolding(const std::string& path) {
    const auto pieces = plainPieces(path);
    if (!pieces) return std::nullopt;
    // The home Trash by its identity: the path to it may differ from the
    // one the item was reached by (a bind mount, a linked home folder).
    const std::string home = DataHome::currentHome();
    std::vector<Place> homeTrashes;
    for (const std::string& trash : {DataHome::trash(home), home.empty() ? std::string() : home + "/.local/share/Trash"}) {
        Place place;
        if (!trash.empty() && placeAt(AT_FDCWD, trash.c_str(), place) == 0 && S_ISDIR(place.mode))
            homeTrashes.push_back(place);
    }
    // places[k]: the folder that holds pieces[k] ("/" for k 0).
    std::vector<Place> places(1);
    Descriptor folder(::open("/", searchFlags));
    if (!folder.valid() || placeAt(folder.get(), "", places[0]) != 0) return std::nullopt;
    // Whether the folder places[k] is the top of its mount.
    const auto isTop = [&places](size_t k) {
        return k == 0 || places[k].mountRoot || !places[k].sameMount(places[k - 1]);
    };
    const auto upTo = [&pieces](size_t k) {
        std::string leading;
        for (size_t i = 0; i <= k; ++i) leading += "/" + (*pieces)[i];
        return leading;
    };
    for (size_t k = 0; k < pieces->size(); ++k) {
        const std::string& name = (*pieces)[k];
        Place place;
        if (placeAt(folder.get(), name.c_str(), place) != 0) return std::nullopt;
        for (const Place& trash : homeTrashes)
            if (place.sameFile(trash)) return upTo(k);
        if (S_ISDIR(place.mode)) {
            if (name.size() > 7 && name.compare(0, 7, ".Trash-") == 0 && isNumber(std::string_view(name).substr(7)) &&
                isTop(k))
                return upTo(k);
            if (k >= 1 && (*pieces)[k - 1] == ".Trash" && isNumber(name) && isTop(k - 1)) return upTo(k);
        }
        if (k + 1 == pieces->size() || !S_ISDIR(place.mode)) break;
        folder.reset(::openat(folder.get(), name.c_str(), searchFlags | O_NOFOLLOW));
        if (!folder.valid()) return std::nullopt;
        places.push_back(place);
    }
    return std::nullopt;
}

std::string moveToTrash(const std::string& path, const std::optional<ItemIdentity>& expected) {
    CheckedItem checked;
    if (auto failure = openParent(path, checked)) fail(refusalFor(path, failure->reason.c_str()));
    if (!isExpected(checked, expected)) fail(changedFailure(path, true));
    if (trashHolding(path)) fail(DeleteFailure{path, inTrashCode, inTrashSentence, true});
    const uid_t user = ::geteuid();
    ChosenTrash trash = chooseTrash(path, checked, user);
    TrashOpen files = openTrashFolder(trash.folder.get(), "files", user, true);
    TrashOpen info = openTrashFolder(trash.folder.get(), "info", user, true);
    for (const TrashOpen* folder : {&files, &info}) {
        if (folder->folder.valid()) continue;
        if (folder->error) failWith(path, checked, folder->error);
        fail(refusalFor(path, noTrashSentence));
    }

    // The former path: absolute in the home trash, else relative to the top folder.
    std::string former = path;
    if (trash.topDirectory) former = trash.topPath == "/" ? path.substr(1) : path.substr(trash.topPath.size() + 1);
    const std::string record = "[Trash Info]\nPath=" + TrashInfo::encodePath(former) +
                               "\nDeletionDate=" + localDate() + "\n";
    static constexpr std::string_view suffix = ".trashinfo";

    for (int number = 1; number <= maxCandidates; ++number) {
        const std::string candidate = TrashInfo::candidateName(checked.name, number, nameLimit - suffix.size());
        const std::string infoName = candidate + std::string(suffix);
        Descriptor infoFile(
            ::openat(info.folder.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.valid()) {
            if (errno == EEXIST) continue;
            failWith(path, checked, errno);
        }
        if (!writeAll(infoFile.get(), record)) {
            int code = errno ? errno : EIO;
            ::unlinkat(info.folder.get(), infoName.c_str(), 0);
            failWith(path, checked, code);
        }
        infoFile.reset();
        // The name is looked at once more right before the move: the Trash's
        // folders were chosen and made since the check above.
        Place now;
        if (expected && (placeAt(checked.parent.get(), checked.name.c_str(), now) != 0 ||
                         !expected->sameItem(now.identity()))) {
            ::unlinkat(info.folder.get(), infoName.c_str(), 0);
            fail(changedFailure(path, existsAt(checked.parent.get(), checked.name)));
        }
        if (renameNoReplace(checked.parent.get(), checked.name, files.folder.get(), candidate) == 0) {
            Place moved;
            if (!expected || (placeAt(files.folder.get(), candidate.c_str(), moved) == 0 &&
                              expected->sameItem(moved.identity()))) {
                return trash.path + "/files/" + candidate;
            }
            // Another item took the name between the look and the move: it
            // goes back where it was, and the chosen item was not moved.
            if (renameNoReplace(files.folder.get(), candidate, checked.parent.get(), checked.name) == 0) {
                ::unlinkat(info.folder.get(), infoName.c_str(), 0);
                fail(changedFailure(path, true));
            }
            // It cannot go back (its name was taken again): it stays in the
            // Trash with its info file, where it can be put back from.
            DeleteFailure failure = changedFailure(path, existsAt(checked.parent.get(), checked.name));
            failure.reason += " Another item that took its name is in the Trash as \u201c" + candidate + "\u201d.";
            fail(failure);
        }
        int code = errno;
        ::unlinkat(info.folder.get(), infoName.c_str(), 0);
        // An item without its info file already has this name in files/.
        if (code == EEXIST) continue;
        failWith(path, checked, code);
    }
    failWith(path, checked, EEXIST);
}

namespace {

// The Trash folders a move of anything on the mount of `path` may use, the
// one moveToTrash takes first, and the folder the former paths in them are
// written relative to (empty for the home trash, whose paths are absolute).
struct TrashPlaces {
    std::vector<std::string> folders;
    std::string top;
};

std::optional<TrashPlaces> trashPlaces(const std::string& path) {
    auto pieces = plainPieces(path);
    if (!pieces && path != "/") return std::nullopt;
    if (!pieces) pieces.emplace();
    Place item;
    if (placeAt(AT_FDCWD, path.c_str(), item) != 0) return std::nullopt;
    const uid_t user = ::geteuid();
    // The data home, or the nearest folder above it that exists: where
    // moveToTrash would make it.
    const std::string home = DataHome::currentHome();
    for (std::string data = DataHome::folder(home); !data.empty() && data != "/";
         data = Paths::parentFolder(data)) {
        Place place;
        if (placeAt(AT_FDCWD, data.c_str(), place) != 0) continue;
        if (place.sameMount(item)) return TrashPlaces{{DataHome::trash(home)}, {}};
        break;
    }
    // The top of the item's mount: the first folder on the way down on it.
    Descriptor top(::open("/", searchFlags));
    size_t depth = 0;
    for (;;) {
        Place place;
        if (!top.valid() || placeAt(top.get(), "", place) != 0) return std::nullopt;
        if (place.sameMount(item)) break;
        if (depth == pieces->size()) return std::nullopt;
        top.reset(::openat(top.get(), (*pieces)[depth].c_str(), searchFlags | O_NOFOLLOW));
        ++depth;
    }
    TrashPlaces places;
    places.top = joinFolders(*pieces, depth);
    const std::string prefix = places.top == "/" ? "" : places.top;
    const std::string uid = std::to_string(user);
    // A move falls back on .Trash-<uid> when .Trash/<uid> cannot be used.
    struct stat shared {};
    if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX))
        places.folders.push_back(prefix + "/.Trash/" + uid);
    places.folders.push_back(prefix + "/.Trash-" + uid);
    return places;
}

// The Path line of the .trashinfo file `name` in `info`, without its end of
// line; empty when the file is not a small regular file or holds none.
std::string pathLineOf(int info, const char* name) {
    Descriptor file(::openat(info, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // Our records hold a path of at most PATH_MAX bytes, each written in up
    // to three.
    constexpr off_t longest = 64 * 1024;
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > longest) return {};
    std::string text(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    text.resize(done);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, 5, "Path=") == 0) return text.substr(at, end - at);
        at = end + 1;
    }
    return {};
}

// Removes the .trashinfo files of the Trash folder `trash` (holding files/
// and info/) that describe no item in its files/ folder and that
// `stray(info folder, name)` picks. Gives how many went; a Trash that
// cannot be opened safely gives 0.
template <typename Stray>
int64_t removeInfoWithoutItem(const std::string& trash, Stray stray) {
    if (!plainPieces(trash)) return 0;
    const uid_t user = ::geteuid();
    Descriptor top(::open(trash.c_str(), searchFlags | O_NOFOLLOW));
    if (!top.valid()) return 0;
    TrashOpen files = openTrashFolder(top.get(), "files", user, false);
    TrashOpen info = openTrashFolder(top.get(), "info", user, false);
    if (!files.folder.valid() || !info.folder.valid()) return 0;
    // The stream owns the descriptor once made; closing it here as well
    // would leave the stream reading nothing and close another's later.
    const int listing = ::openat(info.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!folder) {
        if (listing >= 0) ::close(listing);
        return 0;
    }
    static constexpr std::string_view suffix = ".trashinfo";
    std::vector<std::pair<std::string, std::string>> found;  // info file, item
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
        std::string item(name.substr(0, name.size() - suffix.size()));
        if (existsAt(files.folder.get(), item) || !stray(::dirfd(folder), entry->d_name)) continue;
        found.emplace_back(name, std::move(item));
    }
    ::closedir(folder);
    int64_t removed = 0;
    for (const auto& [name, item] : found) {
        if (!existsAt(files.folder.get(), item) && ::unlinkat(info.folder.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace

std::optional<std::string> trashFolder(const std::string& path) {
    std::optional<TrashPlaces> places = trashPlaces(path);
    if (!places) return std::nullopt;
    return places->folders.front();
}

namespace {

// How long a writer of a record may take between making it (empty, with
// O_EXCL) and writing it: an empty record younger than this may be one
// that a program (this one or another) is writing now.
constexpr std::time_t writingSeconds = 2;

// Whether the info file `name` in `info` is a record that a move of one of
// the items named `names` made and never wrote: a regular file, empty,
// named as a move of such an item names its record, and not being written
// now. An empty record holds no Path line to match; another program's
// record is left, empty or not, unless it bears such a name too, which
// only a move of an item of that name makes.
bool reservedAndLeftEmpty(int info, const char* name, const std::set<std::string>& names, std::time_t now) {
    static constexpr std::string_view suffix = ".trashinfo";
    struct stat record {};
    if (::fstatat(info, name, &record, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(record.st_mode) || record.st_size != 0 ||
        now - record.st_mtime < writingSeconds)
        return false;
    const std::string_view file = name;
    if (file.size() <= suffix.size()) return false;
    const std::string item(file.substr(0, file.size() - suffix.size()));
    return std::any_of(names.begin(), names.end(), [&](const std::string& itemName) {
        return TrashInfo::isCandidateName(item, itemName, nameLimit - suffix.size());
    });
}

}  // namespace

int64_t removeTrashInfoLeftBy(const std::vector<std::string>& paths) {
    // The Path lines a move of each item writes, and the names of the items,
    // by Trash.
    std::map<std::string, std::set<std::string>> linesByTrash, namesByTrash;
    for (const std::string& path : paths) {
        if (!plainPieces(path)) continue;
        // The item is gone, or moved: the nearest folder above it that is
        // still there is on its mount (a volume's top is never moved).
        std::optional<TrashPlaces> places;
        for (std::string folder = path; !places && folder != "/";) {
            folder = Paths::parentFolder(folder);
            places = trashPlaces(folder);
        }
        if (!places) continue;
        std::string former = path;
        if (!places->top.empty()) {
            former = places->top == "/" ? path.substr(1) : path.substr(places->top.size() + 1);
        }
        for (const std::string& trash : places->folders) {
            linesByTrash[trash].insert("Path=" + TrashInfo::encodePath(former));
            namesByTrash[trash].insert(path.substr(path.rfind('/') + 1));
        }
    }
    int64_t removed = 0;
    const std::time_t now = std::time(nullptr);
    for (const auto& trash : linesByTrash) {
        const std::set<std::string>& lines = trash.second;
        const std::set<std::string>& names = namesByTrash[trash.first];
        // A move writes its record in two steps (made empty, then written):
        // cut short between them, it leaves an empty record.
        removed += removeInfoWithoutItem(trash.first, [&](int info, const char* name) {
            return lines.count(pathLineOf(info, name)) > 0 || reservedAndLeftEmpty(info, name, names, now);
        });
    }
    return removed;
}

int64_t removeStrayTrashInfo(const std::string& trash, int64_t olderThanSeconds) {
    const std::time_t now = std::time(nullptr);
    return removeInfoWithoutItem(trash, [&](int info, const char* name) {
        struct stat record {};
        return ::fstatat(info, name, &record, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(record.st_mode) &&
               now - record.st_mtime >= olderThanSeconds;
    });
}

void putBack(const std::string& from, const std::string& to) {
    auto pieces = plainPieces(from);
    if (!pieces) fail(refusalFor(from, plainPathSentence));
    if (!isInTrash(*pieces)) {
        DeleteFailure failure = refusalFor(from, notInTrashSentence);
        failure.stillThere = existsAtPath(from);
        fail(failure);
    }

    CheckedItem destination;
    if (auto failure = openFolderAbove(to, destination)) fail(*failure);
    if (existsAt(destination.parent.get(), destination.name)) {
        fail(DeleteFailure{to, EEXIST, takenSentence, true});
    }
    CheckedItem source;
    if (auto failure = openParent(from, source)) fail(*failure);
    if (renameNoReplace(source.parent.get(), source.name, destination.parent.get(), destination.name) != 0) {
        int code = errno;
        if (code == EEXIST) fail(DeleteFailure{to, EEXIST, takenSentence, true});
        fail(errnoFailure(from, code, existsAt(source.parent.get(), source.name)));
    }
    // The item is back; a .trashinfo that cannot be removed only leaves a
    // stale record in the Trash, so it does not fail the put back.
    Descriptor info(::openat(source.parent.get(), "../info", searchFlags | O_NOFOLLOW));
    if (info.valid()) ::unlinkat(info.get(), (source.name + ".trashinfo").c_str(), 0);
}

}  // namespace varnel::Deleter
