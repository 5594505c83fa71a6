#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Index/IndexRules.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Platform/Checksum.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

// "VRNJ" in the low half of the first word, the format version in the high half.
constexpr uint32_t tag = 0x4A4E5256u;
constexpr uint64_t magicOf(uint32_t version) { return tag | (uint64_t(version) << 32); }
constexpr size_t headerBytesV1 = 32;
constexpr size_t headerBytes = 40;
constexpr size_t headV1 = 11;
constexpr size_t head = 15;
constexpr size_t checkBytes = 4;
constexpr size_t longestName = 65535;

enum : uint8_t { deletePath = 4, deleteFinished = 5, deleteAsked = 7 };

std::string withExtension(const std::string& indexPath, const char* extension) {
    const size_t slash = indexPath.rfind('/');
    const size_t dot = indexPath.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? indexPath.substr(0, dot) : indexPath) + "." + extension;
}

uint64_t load64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

uint32_t load32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void put64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(char(uint8_t(value >> (8 * i))));
}
void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(value >> (8 * i))));
}

std::string header(const IndexIdentity& identity) {
    std::string out;
    put64(out, magicOf(IndexJournal::version));
    put64(out, identity.fileNumber);
    put64(out, identity.size);
    put64(out, identity.modified);
    put64(out, Checksum::crc32c(out));
    return out;
}

IndexIdentity identityIn(const uint8_t* bytes) { return {load64(bytes + 8), load64(bytes + 16), load64(bytes + 24)}; }

// A record of the version written, its head and name each with its check.
void putRecord(std::string& out, uint8_t operation, uint32_t a, uint32_t b, std::string_view name) {
    const size_t start = out.size();
    out.push_back(char(operation));
    out.push_back(char(uint8_t(name.size())));
    out.push_back(char(uint8_t(name.size() >> 8)));
    put32(out, a);
    put32(out, b);
    put32(out, Checksum::crc32c(std::string_view(out).substr(start, 11)));
    if (name.empty()) return;
    out.append(name);
    put32(out, Checksum::crc32c(name));
}

using IndexRules::isFileName;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `limit` bytes (all of them when limit is 0) from the start.
// Returns the errno of a failed read, 0 on success.
int readAll(int fd, std::string& bytes, size_t limit) {
    char buffer[1 << 16];
    for (;;) {
        size_t want = sizeof buffer;
        if (limit != 0) {
            if (bytes.size() >= limit) return 0;
            want = std::min(want, limit - bytes.size());
        }
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        bytes.append(buffer, size_t(got));
    }
}

// Opens the journal for reading: -1 with errno ENOENT when there is none;
// throws IndexError::open for every other failure, a journal that is not a
// regular file included, since its edits may still be in it.
int openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        throw IndexError::open(path, errno);
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        throw IndexError::open(path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw IndexError::open(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    return fd;
}

// A journal's bytes decoded. `end` is where its whole records end (less than
// the length when the tail is torn, or holds a delete whose paths were torn
// off); `stale` when it was written for another state of the index.
struct Parsed {
    IndexJournal::Contents contents;
    size_t end = 0;
    bool stale = false;
    uint32_t version = 0;
};

// A record that cannot be read; thrown inside parse only.
struct BadRecord {
    std::string reason;
};

bool allZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// A full path as a delete's record holds it.
bool isFullPath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

// Decodes the bytes of the journal at `path` (of the index of identity
// `current`). Throws IndexError::damaged.
Parsed parse(const std::string& path, std::string_view bytes, const IndexIdentity& current) {
    const auto damaged = [&](std::string reason) { return IndexError::damaged(path, std::move(reason)); };
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    Parsed parsed;
    if (bytes.size() < headerBytesV1) throw damaged("the journal is shorter than its header");
    const uint64_t magic = load64(data);
    if (magic == magicOf(1)) {
        parsed.version = 1;
    } else if (magic == magicOf(2)) {
        parsed.version = 2;
        if (bytes.size() < headerBytes) throw damaged("the journal is shorter than its header");
        if (load64(data + 32) != Checksum::crc32c(data, 32)) throw damaged("its header is damaged");
    } else {
        throw damaged("it is not a Varnel journal");
    }
    if (identityIn(data) != current) {
        parsed.stale = true;
        return parsed;
    }
    const bool checked = parsed.version == 2;
    const size_t headSize = checked ? head : headV1;
    size_t at = checked ? headerBytes : headerBytesV1;
    auto& edits = parsed.contents.edits;
    auto& unfinished = parsed.contents.unfinishedDeletes;
    auto& asked = parsed.contents.unfinishedAsked;
    // Whether the record before was a delete's last path: only there may
    // what it was asked follow.
    bool justEnded = false;
    // The paths of the delete being read, and where its first record starts.
    std::vector<std::string> pending;
    uint32_t pendingCount = 0;
    size_t pendingStart = 0;
    const auto bad = [](std::string reason) { return BadRecord{std::move(reason)}; };
    try {
        for (size_t n = 0;; ++n) {
            const std::string number = std::to_string(n);
            if (bytes.size() - at < headSize) break;
            const uint8_t* record = data + at;
            if (checked && Checksum::crc32c(record, 11) != load32(record + 11)) throw bad("record " + number + " is damaged");
            const size_t length = size_t(record[1]) | size_t(record[2]) << 8;
            const size_t end = at + headSize + length + (checked && length > 0 ? checkBytes : 0);
            if (end > bytes.size()) break;
            const std::string_view name = bytes.substr(at + headSize, length);
            if (checked && length > 0 && Checksum::crc32c(name) != load32(data + at + headSize + length))
                throw bad("record " + number + " is damaged");
            const uint8_t operation = record[0];
            const uint32_t a = load32(record + 3);
            const uint32_t b = load32(record + 7);
            const bool deleteRecord =
                checked && (operation == deletePath || operation == deleteFinished || operation == deleteAsked);
            const bool followsPaths = std::exchange(justEnded, false);
            // A delete's paths are written in one piece: anything else among them
            // means records were lost.
            const bool continues = deleteRecord && operation == deletePath && a != 0;
            if (pendingCount != 0 && !continues) throw bad("record " + number + " breaks off a delete's paths");
            switch (operation) {
            case uint8_t(IndexEdit::Operation::remove): edits.push_back(IndexEdit::remove(a)); break;
            case uint8_t(IndexEdit::Operation::restore): edits.push_back(IndexEdit::restore(a)); break;
            case uint8_t(IndexEdit::Operation::modified):
                // Dates came with the checked version; version 1 knows only 1-3.
                if (!checked) throw bad("record " + number + " has an unknown operation");
                edits.push_back(IndexEdit::modified(a, b));
                break;
            case uint8_t(IndexEdit::Operation::move): {
                std::optional<std::string> newName;
                if (length > 0) {
                    newName = Text::repairedUTF8(name);
                    if (!isFileName(*newName)) throw bad("record " + number + " has a name that is not a file name");
                }
                edits.push_back(IndexEdit::move(a, b, std::move(newName)));
                break;
            }
            default:
                if (!deleteRecord) throw bad("record " + number + " has an unknown operation");
                if (operation == deleteFinished) {
                    if (!unfinished.empty()) {
                        unfinished.pop_back();
                        asked.pop_back();
                    }
                    break;
                }
                if (operation == deleteAsked) {
                    if (!followsPaths || length != 0 || a < 1 || a > 3)
                        throw bad("record " + number + " tells what no delete was asked");
                    asked.back() = {IndexJournal::DeleteAsked::Action(a), b};
                    break;
                }
                if (!isFullPath(name)) throw bad("record " + number + " has a path that is not a full path");
                if (b == 0 || a >= b || (a != 0 && (b != pendingCount || a != pending.size())))
                    throw bad("record " + number + " breaks off a delete's paths");
                if (a == 0) {
                    pendingStart = at;
                    pendingCount = b;
                }
                pending.emplace_back(name);
                if (pending.size() == pendingCount) {
                    unfinished.push_back(std::move(pending));
                    asked.emplace_back();
                    pending.clear();
                    pendingCount = 0;
                    justEnded = true;
                }
                break;
            }
            at = end;
        }
    } catch (const BadRecord& record) {
        // What follows the last good record: zeros only is what a power cut
        // leaves of a write that never finished (a torn tail); anything else
        // is records that cannot be read, set aside by the reader.
        if (!allZero(bytes.substr(at))) parsed.contents.lost = record.reason;
    }
    // A delete whose paths were torn off never started; one whose paths a
    // bad record broke off goes aside with it.
    parsed.end = pendingCount != 0 ? pendingStart : at;
    parsed.contents.length = parsed.end;
    return parsed;
}

// Reads the whole journal at `path`; false when there is none.
bool readJournal(const std::string& path, std::string& bytes) {
    Descriptor file{openForReading(path)};
    if (file.fd < 0) return false;
    struct stat info;
    if (::fstat(file.fd, &info) == 0 && info.st_size > 0) bytes.reserve(size_t(info.st_size));
    if (const int code = readAll(file.fd, bytes, 0); code != 0) throw IndexError::open(path, code);
    return true;
}

// Writes `bytes` as the whole journal at `path`, atomically and synced.
void writeWhole(const std::string& path, const std::string& bytes) {
    FileWriter::commit(path, [&](FileWriter& writer) { writer.emit(bytes.data(), bytes.size()); });
}

// The records of `edits` in the version written.
void putEdits(std::string& out, const std::vector<IndexEdit>& edits, const std::string& path) {
    for (const IndexEdit& edit : edits) {
        const bool move = edit.operation == IndexEdit::Operation::move;
        const std::string_view name = move && edit.name ? std::string_view(*edit.name).substr(0, longestName)
                                                        : std::string_view();
        // Read back, such a record would make the whole journal damaged.
        if (!name.empty() && !isFileName(std::string(name))) throw IndexError::write(path, EINVAL);
        const bool dated = edit.operation == IndexEdit::Operation::modified;
        putRecord(out, uint8_t(edit.operation), edit.node, move ? edit.folder : dated ? edit.time : 0xFFFFFFFF, name);
    }
}

void putDelete(std::string& out, const std::vector<std::string>& paths, const IndexJournal::DeleteAsked& asked,
               const std::string& path) {
    if (paths.size() >= 0xFFFFFFFF) throw IndexError::write(path, EINVAL);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!isFullPath(paths[i]) || paths[i].size() > longestName) throw IndexError::write(path, EINVAL);
        putRecord(out, deletePath, uint32_t(i), uint32_t(paths.size()), paths[i]);
    }
    if (!paths.empty() && asked.action != IndexJournal::DeleteAsked::Action::unknown)
        putRecord(out, deleteAsked, uint32_t(asked.action), asked.items, {});
}

// Keeps about roomKept bytes allocated past the end of the open journal
// `fd`, its size unchanged, once less than half of them are. Returns 0 or
// the errno of why not.
int keepRoomAfter(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    const uint64_t size = uint64_t(info.st_size), held = uint64_t(info.st_blocks) * 512;
    if (held >= size + IndexJournal::roomKept / 2) return 0;
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(size), off_t(IndexJournal::roomKept)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// keepRoomAfter on the journal at `path`, when it is there.
int keepRoomOf(const std::string& path) {
    Descriptor file;
    file.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (file.fd < 0) return errno;
    return keepRoomAfter(file.fd);
}

// Appends records (`records`, already encoded in the version written) to the
// journal of the index whose identity was `mapped`: continues a journal of
// this version and identity, writes a journal of version 1 and this identity
// anew with its records first, and replaces any other.
void appendRecords(const std::string& records, const std::string& indexPath, const IndexIdentity& mapped) {
    const std::string path = IndexJournal::url(indexPath);
    // Node ids are positions in the mapped index; bound to another file they
    // would name other items.
    if (IndexJournal::identity(indexPath) != mapped) throw IndexError::write(path, ESTALE);

    enum class Way { replace, rewrite, extend } way = Way::replace;
    std::string existing;
    {
        Descriptor file{openForReading(path)};
        if (file.fd >= 0) {
            if (const int code = readAll(file.fd, existing, headerBytes); code != 0) throw IndexError::open(path, code);
            const auto* bytes = reinterpret_cast<const uint8_t*>(existing.data());
            if (existing.size() == headerBytes && load64(bytes) == magicOf(IndexJournal::version) &&
                load64(bytes + 32) == Checksum::crc32c(bytes, 32) && identityIn(bytes) == mapped)
                way = Way::extend;
            else if (existing.size() >= headerBytesV1 && load64(bytes) == magicOf(1) && identityIn(bytes) == mapped)
                way = Way::rewrite;
        }
    }

    if (way == Way::extend) {
        Descriptor file;
        file.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (file.fd < 0) throw IndexError::write(path, errno);
        // A write cut short (the disk full past the room kept) is taken back:
        // records appended after a torn one would be read as damage.
        const off_t before = ::lseek(file.fd, 0, SEEK_END);
        size_t done = 0;
        const auto failed = [&](int code) {
            if (before >= 0 && done > 0) (void)!::ftruncate(file.fd, before);
            return IndexError::write(path, code);
        };
        while (done < records.size()) {
            const ssize_t wrote = ::write(file.fd, records.data() + done, records.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) throw failed(wrote < 0 ? errno : EIO);
            done += size_t(wrote);
        }
        if (::fsync(file.fd) != 0) throw failed(errno);
        return;
    }

    std::string out = header(mapped);
    if (way == Way::rewrite) {
        // The old records first, in the version written: a journal never
        // holds records of two versions.
        existing.clear();
        try {
            if (readJournal(path, existing)) {
                const Parsed parsed = parse(path, existing, mapped);
                putEdits(out, parsed.contents.edits, path);
                // Damaged since the scan was opened: kept aside, as a read does.
                if (!parsed.contents.lost.empty()) IndexJournal::setAside(indexPath);
            }
        } catch (const IndexError& error) {
            if (error.which() != IndexError::Case::damaged) throw;
            IndexJournal::setAside(indexPath);
        }
    } else if (existing.size() >= headerBytesV1) {
        // A journal of another state of the index, or not one at all: what
        // it holds is never thrown away unseen. (A header cut short was torn
        // off a first append, and holds nothing.)
        IndexJournal::setAside(indexPath);
    }
    out += records;
    writeWhole(path, out);
}

}  // namespace

namespace IndexJournal {

std::string url(const std::string& indexPath) { return withExtension(indexPath, "journal"); }
std::string setAsideURL(const std::string& indexPath) { return withExtension(indexPath, "journal-damaged"); }
std::string lostURL(const std::string& indexPath) { return withExtension(indexPath, "journal-lost"); }

IndexIdentity identity(uint64_t fileNumber, uint64_t size, int64_t seconds, int64_t nanoseconds) {
    const double modified = double(seconds) + double(nanoseconds) / 1e9;
    IndexIdentity result{fileNumber, size, 0};
    std::memcpy(&result.modified, &modified, sizeof modified);
    return result;
}

IndexIdentity identity(const std::string& indexPath) {
    struct stat info;
    if (::stat(indexPath.c_str(), &info) != 0) throw IndexError::open(indexPath, errno);
    return identity(uint64_t(info.st_ino), uint64_t(info.st_size), int64_t(info.st_mtim.tv_sec),
                    int64_t(info.st_mtim.tv_nsec));
}

Contents readContents(const std::string& indexPath) {
    const std::string path = url(indexPath);
    std::string bytes;
    if (!readJournal(path, bytes) || bytes.empty()) return {};
    if (bytes.size() < headerBytesV1) throw IndexError::damaged(path, "the journal is shorter than its header");
    Parsed parsed = parse(path, bytes, identity(indexPath));
    if (parsed.stale) {
        // Written for another state of the index (rewritten, or restored
        // from a copy): its node ids mean nothing in this one. Kept aside,
        // for what it recorded is not in the index.
        setAside(indexPath);
        Contents none;
        none.lost = "it belongs to another state of its index";
        return none;
    }
    if (!parsed.contents.lost.empty()) {
        // Records that cannot be read: the whole journal goes aside as it
        // is, and the records before the first bad one stay.
        setAside(indexPath);
        try {
            writeWhole(path, bytes.substr(0, parsed.end));
        } catch (const IndexError&) {
            // Left without a journal: the next append begins one, and the
            // set-aside copy still holds every record.
        }
    } else if (parsed.end != bytes.size()) {
        // A torn write: keep the whole records before it. Failing to cut
        // only means the next read cuts again.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            (void)!::ftruncate(fd, off_t(parsed.end));
            ::close(fd);
        }
    }
    return std::move(parsed.contents);
}

std::vector<IndexEdit> read(const std::string& indexPath) { return readContents(indexPath).edits; }

void append(const std::vector<IndexEdit>& edits, const std::string& indexPath, const IndexIdentity& mapped) {
    if (edits.empty()) return;
    std::string records;
    putEdits(records, edits, url(indexPath));
    appendRecords(records, indexPath, mapped);
}

void appendDeleteIntent(const std::vector<std::string>& paths, const std::string& indexPath,
                        const IndexIdentity& mapped, const DeleteAsked& asked) {
    if (paths.empty()) return;
    std::string records;
    putDelete(records, paths, asked, url(indexPath));
    appendRecords(records, indexPath, mapped);
}

void appendDeleteFinished(const std::string& indexPath, const IndexIdentity& mapped) {
    std::string records;
    putRecord(records, deleteFinished, 0xFFFFFFFF, 0xFFFFFFFF, {});
    appendRecords(records, indexPath, mapped);
}

void startWithUnfinished(const std::vector<std::vector<std::string>>& unfinished, const std::string& indexPath,
                         const std::vector<DeleteAsked>& asked) {
    if (unfinished.empty()) return;
    const std::string path = url(indexPath);
    std::string out = header(identity(indexPath));
    for (size_t k = 0; k < unfinished.size(); ++k)
        putDelete(out, unfinished[k], k < asked.size() ? asked[k] : DeleteAsked(), path);
    writeWhole(path, out);
}

int keepRoom(const std::string& indexPath) {
    const std::string path = url(indexPath);
    if (const int code = keepRoomOf(path); code != ENOENT) return code;
    try {
        writeWhole(path, header(identity(indexPath)));
    } catch (const IndexError& error) {
        return error.code() != 0 ? error.code() : EIO;
    }
    return keepRoomOf(path);
}

void clear(const std::string& indexPath) {
    ::unlink(url(indexPath).c_str());
    ::unlink(lostURL(indexPath).c_str());
}

void setAside(const std::string& indexPath) {
    // The newest damaged journal replaces an older copy in one rename: the
    // copy is what the scan's edits last failed on, kept until the scan is
    // removed (a rescan or a new scan of the place leaves it).
    if (::rename(url(indexPath).c_str(), setAsideURL(indexPath).c_str()) != 0) return;
    const int fd = ::open(lostURL(indexPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace IndexJournal
}  // namespace varnel
