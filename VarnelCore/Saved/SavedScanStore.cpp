#include "VarnelCore/Saved/SavedScanStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Paths/DataHome.h"
#include "VarnelCore/Platform/ScratchLock.h"
#include "VarnelCore/Platform/Text.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Scan/ScanSummary.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Volume/VolumeSpace.h"
#include "VarnelCore/Walk/Walker.h"

namespace varnel {
namespace {

int64_t now() { return int64_t(std::time(nullptr)); }

// The space reader of a scan's summary: the volumes' figures as if the
// scan's own files in the store (its index and its record) were not there.
// The walk never saw them (they are written afterwards), yet when the store
// lies on the scanned volume their blocks are in the volume's used bytes,
// where they would show as unaccounted space. So are `held` bytes: those of
// the files the scanner has let go of and still holds open.
DiskScanner::SpaceReader spaceLeavingOut(const std::vector<std::string>& ownFiles, int64_t held = 0) {
    int64_t bytes = held;
    std::optional<VolumeSpace> own;
    for (const std::string& file : ownFiles) {
        struct stat st;
        if (::stat(file.c_str(), &st) != 0 || st.st_blocks == 0) continue;
        bytes += int64_t(st.st_blocks) * 512;
        if (!own) own = VolumeSpace::read(file);  // one folder: one volume
    }
    return [bytes, own = std::move(own)](const std::string& path) {
        std::optional<VolumeSpace> space = VolumeSpace::read(path);
        if (space && own && space->mountPoint == own->mountPoint) {
            space->used = std::max<int64_t>(0, space->used - bytes);
        }
        return space;
    };
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents, the last one 0700.
void makeFolders(const std::string& path, mode_t mode) {
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), part);
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), path);
    // A folder already there on a read-only disk (or not ours to change)
    // stays as it is: its saved scans can still be read.
    if (chmod(path.c_str(), mode) != 0) {
        const int code = errno;
        if (!((code == EROFS || code == EPERM) && isFolder(path)))
            throw std::system_error(code, std::generic_category(), path);
    }
}

// A record file's text: a regular file, not followed through a link, of
// bounded size.
std::optional<std::string> readRecord(int folder, const char* name) {
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<std::string> text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(SavedScan::longestRecord)) {
        std::string bytes(size_t(st.st_size), '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got == bytes.size()) text = std::move(bytes);
    }
    close(fd);
    return text;
}

// A scan id names files in the store: only the canonical upper-case UUID form
// is accepted, so a record can never point a removal outside the folder.
bool isScanID(std::string_view id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// ".<file>.<UUID>.partial" or ".<file>.<UUID>.parts", of a file of the scan
// `id` when one is given.
bool isScratchName(std::string_view name, std::string_view id) {
    std::string_view rest;
    for (std::string_view suffix : {std::string_view(".partial"), std::string_view(".parts")}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            rest = name.substr(0, name.size() - suffix.size());
    }
    constexpr size_t uuid = 36;
    if (rest.size() < 2 + 1 + uuid || rest[0] != '.' || rest[rest.size() - uuid - 1] != '.') return false;
    if (!isScanID(rest.substr(rest.size() - uuid))) return false;
    const std::string_view file = rest.substr(1, rest.size() - uuid - 2);
    if (id.empty()) return true;
    return file.size() > id.size() && file.substr(0, id.size()) == id && file[id.size()] == '.';
}

// ".<UUID>.lock" or ".<UUID>.deletes.lock", the locks of the scan `id` when
// one is given.
bool isLockName(std::string_view name, std::string_view id) {
    if (name.size() < 1 + 36 || name[0] != '.') return false;
    const std::string_view suffix = name.substr(37);
    if (suffix != ".lock" && suffix != ".deletes.lock") return false;
    return isScanID(name.substr(1, 36)) && (id.empty() || name.substr(1, 36) == id);
}

// A root path as a scan's paths begin with it: without a final "/" ("/"
// itself becomes "").
std::string_view withoutFinalSlashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// An index and its record must tell of the same scan: an index that holds
// another folder, or fewer items than its record counts, was put in place of
// the scan's own (copied, restored, swapped) and is not shown as this scan.
// Edits since the scan only ever lower the record's count. A record written
// before roots were kept byte for byte holds a root that is not UTF-8
// repaired.
void checkAgainst(const ScanIndex& index, const SavedScan& saved, const std::string& path) {
    const std::string_view recorded = withoutFinalSlashes(saved.rootPath);
    if (recorded != withoutFinalSlashes(index.rootPath()) &&
        recorded != withoutFinalSlashes(Text::repairedUTF8(index.rootPath())))
        throw IndexError::damaged(path, "it is the index of another folder");
    if (saved.items > index.count() - 1) throw IndexError::damaged(path, "it holds fewer items than its record");
    // Names, the allocated and logical sizes and the columns of dates,
    // owners, flags and kinds are the parts of an index whose damage its own
    // checks cannot see; the record holds their checks for the file it was
    // written with.
    const std::optional<SavedScan::NamesCheck>& names = saved.namesCheck;
    if (names && names->nodes == index.count() && names->bytes == index.namesLength() &&
        names->sum != index.namesCheck())
        throw IndexError::damaged(path, "its names are damaged");
    const std::optional<SavedScan::SizesCheck>& sizes = saved.sizesCheck;
    if (sizes && sizes->nodes == index.count() && sizes->sum != index.sizesCheck())
        throw IndexError::damaged(path, "its sizes are damaged");
    const std::optional<SavedScan::SizesCheck>& columns = saved.columnsCheck;
    if (columns && columns->nodes == index.count() && columns->sum != index.columnsCheck())
        throw IndexError::damaged(path, "its dates, owners, flags or kinds are damaged");
}

// Whether two records hold the same checks.
bool sameChecks(const SavedScan& a, const SavedScan& b) {
    return a.namesCheck == b.namesCheck && a.sizesCheck == b.sizesCheck && a.columnsCheck == b.columnsCheck;
}

// `saved` may be older than the scan's files (written anew by another
// process since it was read, its sizes changed): an index that fails it is
// damaged only when it also fails the record on disk that holds the checks
// of another file.
void checkAgainstRecord(const ScanIndex& index, const SavedScan& saved, const std::string& path,
                        const std::function<std::optional<SavedScan>()>& recordOnDisk) {
    try {
        checkAgainst(index, saved, path);
    } catch (const IndexError&) {
        const std::optional<SavedScan> current = recordOnDisk();
        if (!current || sameChecks(*current, saved)) throw;
        checkAgainst(index, *current, path);
    }
}

// Appends to journals, one at a time in this process.
std::mutex& journalAppends() {
    static std::mutex appending;
    return appending;
}

// The deletes left unfinished in the journal of `indexFile`; none when it
// cannot be read (the next open sets it aside).
IndexJournal::Contents unfinishedIn(const std::string& indexFile) {
    try {
        IndexJournal::Contents contents = IndexJournal::readContents(indexFile);
        contents.edits.clear();
        return contents;
    } catch (const IndexError&) {
        return {};
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

SavedScanStore SavedScanStore::applicationSupport() {
    const std::string base = DataHome::folder(DataHome::currentHome());
    if (base.empty()) throw std::system_error(ENOENT, std::generic_category(), "home folder");
    std::string folder = base + "/Varnel";
    makeFolders(folder, 0700);
    SavedScanStore store(folder);
    store.removeAbandonedScratch();
    return store;
}

int SavedScanStore::refusal() const {
    struct statvfs st {};
    if (::statvfs(folder_.c_str(), &st) != 0) return errno == ENOENT ? ENOENT : EACCES;
    if (st.f_flag & ST_RDONLY) return EROFS;
    if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno == EROFS ? EROFS : EACCES;
    // Root may use the blocks kept back for it; everyone else only the
    // available ones. A file system that counts no files (f_files 0) has
    // no limit on them.
    const bool root = ::geteuid() == 0;
    const uint64_t blocks = root ? st.f_bfree : st.f_bavail;
    const uint64_t files = root ? st.f_ffree : st.f_favail;
    if (blocks * uint64_t(st.f_frsize) < uint64_t(roomForAScan) || (st.f_files != 0 && files == 0)) return ENOSPC;
    return 0;
}

int SavedScanStore::refusalIn(const std::exception_ptr& failure) {
    int code = 0;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ScanError& scan) {
        if (scan.which() == ScanError::Case::indexNotWritten) code = scan.code();
    } catch (const IndexError& index) {
        if (index.which() == IndexError::Case::write) code = index.code();
    } catch (const std::system_error& system) {
        if (system.code().category() == std::generic_category() || system.code().category() == std::system_category())
            code = system.code().value();
    } catch (...) {
    }
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM: return code;
    default: return 0;
    }
}

void SavedScanStore::removeAbandonedScratch(const std::string& id) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        // A lock file left by a process that died holding it goes too; a held
        // one stays (removeUnheldScratch takes the same lock first).
        if (isScratchName(entry->d_name, id) || isLockName(entry->d_name, id)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) removeUnheldScratch(fd, name);
    ::close(fd);
}

std::vector<SavedScan> SavedScanStore::list() const {
    std::vector<SavedScan> records;
    int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return records;
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return records;
    }
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() <= 5 || name.substr(name.size() - 5) != ".json") continue;
        auto text = readRecord(dirfd(dir), entry->d_name);
        if (!text) continue;
        auto record = fromJSON(*text);
        // The record must be the one its file name says.
        if (record && isScanID(record->id) && name == record->id + ".json") records.push_back(std::move(*record));
    }
    closedir(dir);
    std::stable_sort(records.begin(), records.end(),
                     [](const SavedScan& a, const SavedScan& b) { return a.updated > b.updated; });
    return records;
}

std::optional<SavedScan> SavedScanStore::saved(const ScanTarget& target) const {
    for (SavedScan& record : list())
        if (record.volumeUUID == target.volumeUUID && record.pathInVolume == target.pathInVolume) return record;
    return std::nullopt;
}

PreparedScan SavedScanStore::prepare(const std::string& root, FullDiskAccess fullDiskAccess, const std::string& home,
                                     bool asAdministrator, LiveRecorder* live) const {
    ScanTarget target = ScanTarget::identify(root);
    auto earlier = saved(target);
    std::string id = earlier ? earlier->id : newUUID();
    Firmlinks firmlinks = Firmlinks::current();
    ScanOptions options = ScanOptions::standard(root, home, fullDiskAccess, firmlinks);
    options.live = live;
    auto scanner = std::make_unique<DiskScanner>(root, indexURL(id), std::move(options), firmlinks);
    return PreparedScan(std::move(scanner), *this, std::move(target), std::move(id), fullDiskAccess,
                        asAdministrator);
}

SavedScanStore::AdministratorScanPlan SavedScanStore::prepareAdministratorScan(const std::string& root,
                                                                              FullDiskAccess fullDiskAccess,
                                                                              const std::string& home) const {
    ScanTarget target = ScanTarget::identify(root);
    auto earlier = saved(target);
    std::string id = earlier ? earlier->id : newUUID();
    Firmlinks firmlinks = Firmlinks::current();
    ScanOptions options = ScanOptions::standard(root, home, fullDiskAccess, firmlinks);
    ScanRequest request =
        StreamedScanReceiver::prepareRequest(root, options.threads, options.skippedFolders, firmlinks);
    std::string indexFile = indexURL(id);
    return {std::move(request), std::move(indexFile), std::move(id)};
}

PreparedScan::PreparedScan(std::unique_ptr<DiskScanner> scanner, const SavedScanStore& store, ScanTarget target,
                           std::string id, FullDiskAccess fullDiskAccess, bool asAdministrator)
    : scanner_(std::move(scanner)), folder_(store.folder()), journalRoom_(store.room_ == SavedScanStore::JournalRoom::kept), target_(std::move(target)), id_(std::move(id)),
      fullDiskAccess_(fullDiskAccess), asAdministrator_(asAdministrator) {}

FileLock SavedScanStore::lock(const std::string& id, bool wait) const {
    return takeLock(id, ".lock", wait, "another scan of this place is being written");
}

FileLock SavedScanStore::lockForScan(const std::string& id) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        try {
            return lock(id, false);
        } catch (const std::system_error& error) {
            if (error.code().value() != EBUSY || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FileLock SavedScanStore::holdDeletes(const std::string& id, bool wait) const {
    return takeLock(id, ".deletes.lock", wait, "a delete from this scan is at work");
}

FileLock SavedScanStore::takeLock(const std::string& id, const char* suffix, bool wait, const char* busy) const {
    if (!isScanID(id)) throw std::system_error(EINVAL, std::generic_category(), id);
    FileLock held;
    const int code = FileLock::take(folder_ + "/." + id + suffix, wait, held);
    if (code == EWOULDBLOCK) throw std::system_error(EBUSY, std::generic_category(), busy);
    // Said of the store, not of the folder being scanned: the scan itself
    // may be fine, only this folder cannot take it.
    if (code != 0) throw std::system_error(code, std::generic_category(), "scans cannot be saved in " + folder_);
    return held;
}

PreparedScan::Result PreparedScan::run() {
    SavedScanStore store(folder_, journalRoom_ ? SavedScanStore::JournalRoom::kept : SavedScanStore::JournalRoom::none);
    const FileLock held = store.lockForScan(id_);
    store.removeAbandonedScratch(id_);
    std::shared_ptr<ScanIndex> index = scanner_->scan().get().get();
    SavedScan saved = store.save(*index, target_.rootPath, id_, fullDiskAccess_, asAdministrator_, scanner_.get());
    return {std::move(saved), std::move(index)};
}

SavedScan SavedScanStore::makeRecord(const ScanIndex& index, const std::string& root, const std::string& id,
                                     FullDiskAccess fullDiskAccess, bool asAdministrator,
                                     DiskScanner* scanner) const {
    ScanTarget target = ScanTarget::identify(root);
    SavedScan saved;
    saved.id = id;
    saved.rootPath = target.rootPath;
    saved.displayPath = index.rootDisplayPath();
    saved.volumeUUID = target.volumeUUID;
    saved.volumeName = target.volumeName;
    saved.pathInVolume = target.pathInVolume;
    saved.scanned = saved.updated = now();
    saved.asAdministrator = asAdministrator;
    saved.items = index.count() - 1;
    saved.summary = ScanSummary::make(index, fullDiskAccess,
                                      spaceLeavingOut(ownFilesOf(id), scanner ? scanner->heldBytes() : 0));
    takeChecksOf(index, saved);
    return saved;
}

SavedScan SavedScanStore::save(const ScanIndex& index, const std::string& root, const std::string& id,
                               FullDiskAccess fullDiskAccess, bool asAdministrator, DiskScanner* scanner) const {
    IndexJournal::clear(indexURL(id));
    keepJournalRoom(id, true);
    SavedScan saved = makeRecord(index, root, id, fullDiskAccess, asAdministrator, scanner);
    // The volume's space is read: what the scanner holds can go.
    if (scanner) scanner->letGo();
    record(saved);
    return saved;
}

void SavedScanStore::takeChecksOf(const ScanIndex& index, SavedScan& saved) {
    saved.namesCheck = SavedScan::NamesCheck{index.count(), index.namesLength(), index.namesCheck()};
    saved.sizesCheck = SavedScan::SizesCheck{index.count(), index.sizesCheck()};
    saved.columnsCheck = SavedScan::SizesCheck{index.count(), index.columnsCheck()};
}

void SavedScanStore::record(const SavedScan& saved) const {
    if (!isScanID(saved.id)) throw IndexError::write(saved.id, EINVAL);
    const std::string text = toJSON(saved);
    FileWriter::commit(fileOf(saved.id, "json"), [&](FileWriter& writer) { writer.emit(text.data(), text.size()); });
}

std::shared_ptr<ScanIndex> SavedScanStore::open(const SavedScan& saved) const {
    if (!isScanID(saved.id)) throw IndexError::open(saved.id, EINVAL);
    const std::string indexFile = indexURL(saved.id);
    std::shared_ptr<ScanIndex> index = ScanIndex::open(indexFile);
    checkAgainstRecord(*index, saved, indexFile, [&] { return recordOnDisk(saved.id); });
    std::vector<IndexEdit> edits;
    try {
        edits = IndexJournal::read(indexFile);
    } catch (const IndexError&) {
        // Kept for inspection; the next append starts a fresh journal.
        IndexJournal::setAside(indexFile);
        keepJournalRoom(saved.id, false);
        return index;
    }
    index->apply(edits);
    keepJournalRoom(saved.id, false);
    return index;
}

void SavedScanStore::record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) const {
    if (!isScanID(saved.id)) throw IndexError::write(saved.id, EINVAL);
    // One append at a time in this process: two appends deciding at once
    // whether to continue or replace a journal could lose each other's records.
    std::lock_guard<std::mutex> hold(journalAppends());
    // A rescan running meanwhile replaces the index, and the append is then
    // refused by the identity check rather than lost.
    const FileLock held = lock(saved.id, true);
    IndexJournal::append(edits, indexURL(saved.id), index.identity());
    keepJournalRoom(saved.id, true);
}

SavedScan SavedScanStore::refreshSummary(const SavedScan& saved, const ScanIndex& index) const {
    SavedScan copy = saved;
    // The index file may have been written anew since `saved` was read (by
    // another process): the checks stay those of the file.
    if (const std::optional<SavedScan> current = recordOnDisk(saved.id)) {
        copy.namesCheck = current->namesCheck;
        copy.sizesCheck = current->sizesCheck;
        copy.columnsCheck = current->columnsCheck;
    }
    copy.items = int64_t(index.totalCount()[0]) - 1;
    copy.summary = ScanSummary::make(index, saved.summary.fullDiskAccess,
                                     spaceLeavingOut(ownFilesOf(saved.id)));
    record(copy);
    return copy;
}

SavedScanStore::Stamp SavedScanStore::stamp(const SavedScan& saved) const {
    const auto identity = [](const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return IndexIdentity{};
        return IndexJournal::identity(uint64_t(st.st_ino), uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                                      int64_t(st.st_mtim.tv_nsec));
    };
    if (!isScanID(saved.id)) return {};
    const std::string indexFile = indexURL(saved.id);
    return {identity(indexFile), identity(IndexJournal::url(indexFile))};
}

std::optional<SavedScan> SavedScanStore::recordOnDisk(const std::string& id) const {
    if (!isScanID(id)) return std::nullopt;
    const std::optional<std::string> text = readRecord(AT_FDCWD, fileOf(id, "json").c_str());
    std::optional<SavedScan> read = text ? fromJSON(*text) : std::nullopt;
    if (read && read->id != id) return std::nullopt;
    return read;
}

bool SavedScanStore::journalWasSetAside(const SavedScan& saved) const {
    return exists(fileOf(saved.id, "journal-lost"));
}

bool SavedScanStore::isAvailable(const SavedScan& saved) const {
    if (!exists(saved.rootPath)) return false;
    return ScanTarget::identify(saved.rootPath).volumeUUID == saved.volumeUUID;
}

void SavedScanStore::remove(const SavedScan& saved) const {
    if (!isScanID(saved.id)) throw std::system_error(EINVAL, std::generic_category(), saved.id);
    std::optional<std::system_error> first;
    for (const char* extension : {"json", "varnel", "journal", "journal-damaged", "journal-lost"}) {
        std::string path = fileOf(saved.id, extension);
        if (unlink(path.c_str()) != 0 && errno != ENOENT && !first)
            first = std::system_error(errno, std::generic_category(), path);
    }
    if (first) throw *first;
}

PreparedScan::Result SavedScanStore::rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index,
                                            FullDiskAccess fullDiskAccess, const std::string& home) const {
    if (!isScanID(saved.id)) throw IndexError::write(saved.id, EINVAL);
    // An index whose file was cut under it reads lost pages as nothing: it
    // neither names the folder nor gives the rest of the scan.
    if (index.changedOnDisk()) throw IndexError::damaged(indexURL(saved.id), "it changed on disk while it was open");
    if (folder >= index.count() || !index.isPresent(folder) ||
        (index.flags()[folder] & NodeFlags::typeMask) != NodeFlags::folder)
        throw std::invalid_argument("the node to rescan is not a present folder of the index");
    // Held until the new record is written: an append made meanwhile would be
    // cleared with the journal, a second scan would race this one's files.
    const FileLock held = lockForScan(saved.id);

    // The root as the scan was given it: its path drops a final "/", which
    // for "/" itself leaves nothing to scan.
    const std::string path = folder == 0 ? index.rootPath() : index.path(folder);
    // The scan's own firmlinks, so the rescan names paths as the scan did.
    const Firmlinks& firmlinks = index.firmlinks();
    ScanOptions options = ScanOptions::standard(path, home, fullDiskAccess, firmlinks);
    const uint32_t parent = index.parent()[folder];
    options.parentContext = parent == ScanIndex::none ? KindContext::none : contextOf(index.kind(parent));

    // The root is scanned straight into the index file: its new index is
    // the result, and a failed walk commits nothing. Any other folder is
    // scanned beside it and spliced in.
    // The scan of another folder lies in a scratch folder of the scan's own,
    // held until the splice is done: a rescan killed at any point leaves
    // nothing that the store's next clean-up keeps.
    const std::string indexFile = indexURL(saved.id);
    // Deletes cut short are told by paths, which the new index still has:
    // they go on to its journal.
    const auto unfinished = unfinishedIn(indexFile);
    removeAbandonedScratch(saved.id);
    DiskScanner::ScratchFolder scratch;
    if (folder != 0) scratch = DiskScanner::ScratchFolder::beside(indexFile);
    const std::string scanFile = folder == 0 ? indexFile : scratch.path + "/rescan.varnel";

    std::shared_ptr<ScanIndex> result = DiskScanner(path, scanFile, std::move(options), firmlinks).run();
    // Cut while the folder was scanned: the rest would come from lost pages.
    if (folder != 0 && index.changedOnDisk()) throw IndexError::damaged(indexFile, "it changed on disk while it was open");
    if (folder != 0) result = index.replacingFolder(folder, *result, indexFile);
    IndexJournal::clear(indexFile);
    IndexJournal::startWithUnfinished(unfinished.unfinishedDeletes, indexFile, unfinished.unfinishedAsked);
    keepJournalRoom(saved.id, true);

    SavedScan copy = saved;
    copy.updated = now();
    copy.items = result->count() - 1;
    copy.summary = ScanSummary::make(*result, fullDiskAccess, spaceLeavingOut(ownFilesOf(saved.id)));
    takeChecksOf(*result, copy);
    record(copy);
    return {std::move(copy), std::move(result)};
}

bool SavedScanStore::compact(const SavedScan& saved, const ScanIndex& index, int64_t threshold) const {
    if (!isScanID(saved.id)) throw IndexError::write(saved.id, EINVAL);
    const std::string indexFile = indexURL(saved.id);
    const FileLock held = lock(saved.id, true);
    std::vector<std::vector<std::string>> unfinished;
    std::vector<IndexJournal::DeleteAsked> asked;
    try {
        IndexJournal::Contents contents = IndexJournal::readContents(indexFile);
        if (int64_t(contents.edits.size()) < threshold) return false;
        unfinished = std::move(contents.unfinishedDeletes);
        asked = std::move(contents.unfinishedAsked);
    } catch (const IndexError&) {
        if (threshold > 0) return false;
    }
    index.save(indexFile);
    IndexJournal::clear(indexFile);
    IndexJournal::startWithUnfinished(unfinished, indexFile, asked);
    keepJournalRoom(saved.id, true);
    // The record, as it stands, with the checks of the new file and
    // no more items than the file holds (edits not yet summed in the
    // record's count would leave it above the file's and read as damage).
    SavedScan updated = recordOnDisk(saved.id).value_or(saved);
    const std::shared_ptr<ScanIndex> compacted = ScanIndex::open(indexFile);
    takeChecksOf(*compacted, updated);
    updated.items = std::min(updated.items, compacted->count() - 1);
    record(updated);
    return true;
}

}  // namespace varnel

namespace varnel {

void SavedScanStore::recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved,
                                        const ScanIndex& index, const IndexJournal::DeleteAsked& asked) const {
    if (!isScanID(saved.id)) throw IndexError::write(saved.id, EINVAL);
    std::lock_guard<std::mutex> hold(journalAppends());
    const FileLock held = lock(saved.id, true);
    IndexJournal::appendDeleteIntent(paths, indexURL(saved.id), index.identity(), asked);
    keepJournalRoom(saved.id, true);
}

void SavedScanStore::recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) const {
    if (!isScanID(saved.id)) throw IndexError::write(saved.id, EINVAL);
    std::lock_guard<std::mutex> hold(journalAppends());
    const FileLock held = lock(saved.id, true);
    IndexJournal::appendDeleteFinished(indexURL(saved.id), index.identity());
    keepJournalRoom(saved.id, true);
}

int SavedScanStore::keepJournalRoom(const std::string& id, bool locked) const {
    if (room_ == JournalRoom::none) return 0;
    FileLock held;
    if (!locked) {
        try {
            held = lock(id, false);
        } catch (const std::system_error& error) {
            // Busy: its holder writes the journal and keeps its room then.
            return error.code().value();
        }
    }
    return IndexJournal::keepRoom(indexURL(id));
}

std::vector<std::string> SavedScanStore::unfinishedDeletes(const SavedScan& saved) const {
    if (!isScanID(saved.id)) return {};
    std::vector<std::string> paths;
    for (auto& delete_ : unfinishedIn(indexURL(saved.id)).unfinishedDeletes)
        paths.insert(paths.end(), std::make_move_iterator(delete_.begin()), std::make_move_iterator(delete_.end()));
    return paths;
}

std::vector<IndexJournal::DeleteAsked> SavedScanStore::unfinishedAsked(const SavedScan& saved) const {
    if (!isScanID(saved.id)) return {};
    return unfinishedIn(indexURL(saved.id)).unfinishedAsked;
}

}  // namespace varnel
