#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Index/IndexRules.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

// "VRNJ" in the low half, format version 1 in the high half.
constexpr uint64_t magic = 0x4A4E5256ull | (uint64_t(1) << 32);
constexpr size_t journalHeaderBytes = 32;
constexpr size_t recordHead = 11;
constexpr size_t longestName = 65535;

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
    put64(out, magic);
    put64(out, identity.fileNumber);
    put64(out, identity.size);
    put64(out, identity.modified);
    return out;
}

bool headerMatches(const uint8_t* bytes, const IndexIdentity& identity) {
    return load64(bytes) == magic && load64(bytes + 8) == identity.fileNumber && load64(bytes + 16) == identity.size &&
           load64(bytes + 24) == identity.modified;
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

}  // namespace

namespace IndexJournal {

std::string url(const std::string& indexPath) { return withExtension(indexPath, "journal"); }
std::string setAsideURL(const std::string& indexPath) { return withExtension(indexPath, "journal-damaged"); }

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

std::vector<IndexEdit> read(const std::string& indexPath) {
    const std::string path = url(indexPath);
    std::string bytes;
    {
        Descriptor file{openForReading(path)};
        if (file.fd < 0) return {};
        struct stat info;
        if (::fstat(file.fd, &info) == 0 && info.st_size > 0) bytes.reserve(size_t(info.st_size));
        if (const int code = readAll(file.fd, bytes, 0); code != 0) throw IndexError::open(path, code);
    }
    if (bytes.empty()) return {};
    if (bytes.size() < journalHeaderBytes) throw IndexError::damaged(path, "the journal is shorter than its header");
    const IndexIdentity current = identity(indexPath);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (load64(data) != magic) throw IndexError::damaged(path, "it is not a Varnel journal");
    if (!headerMatches(data, current)) {
        // Written for an earlier state of the index: its node ids mean
        // nothing in this one.
        ::unlink(path.c_str());
        return {};
    }

    std::vector<IndexEdit> edits;
    edits.reserve((bytes.size() - journalHeaderBytes) / recordHead);
    size_t at = journalHeaderBytes;
    while (bytes.size() - at >= recordHead) {
        const uint8_t* head = data + at;
        const size_t length = size_t(head[1]) | size_t(head[2]) << 8;
        const size_t end = at + recordHead + length;
        if (end > bytes.size()) break;
        const uint32_t a = load32(head + 3);
        const uint32_t b = load32(head + 7);
        switch (head[0]) {
        case uint8_t(IndexEdit::Operation::remove): edits.push_back(IndexEdit::remove(a)); break;
        case uint8_t(IndexEdit::Operation::restore): edits.push_back(IndexEdit::restore(a)); break;
        case uint8_t(IndexEdit::Operation::modified): edits.push_back(IndexEdit::modified(a, b)); break;
        case uint8_t(IndexEdit::Operation::move): {
            std::optional<std::string> name;
            if (length > 0) {
                name = Text::repairedUTF8(std::string_view(bytes).substr(at + recordHead, length));
                if (!isFileName(*name)) {
                    const std::string n = std::to_string(edits.size());
                    throw IndexError::damaged(path, "record " + n + " has a name that is not a file name");
                }
            }
            edits.push_back(IndexEdit::move(a, b, std::move(name)));
            break;
        }
        default:
            throw IndexError::damaged(path, "record " + std::to_string(edits.size()) + " has an unknown operation");
        }
        at = end;
    }
    if (at != bytes.size()) {
        // A torn write: keep the whole records before it. Failing to cut
        // only means the next read cuts again.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            (void)!::ftruncate(fd, off_t(at));
            ::close(fd);
        }
    }
    return edits;
}

void append(const std::vector<IndexEdit>& edits, const std::string& indexPath, const IndexIdentity& mapped) {
    if (edits.empty()) return;
    const std::string path = url(indexPath);
    // Node ids are positions in the mapped index; bound to another file they
    // would name other items.
    if (identity(indexPath) != mapped) throw IndexError::write(path, ESTALE);

    bool replace = true;
    {
        Descriptor file{openForReading(path)};
        if (file.fd >= 0) {
            std::string head;
            if (const int code = readAll(file.fd, head, journalHeaderBytes); code != 0) throw IndexError::open(path, code);
            const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
            replace = !(head.size() == journalHeaderBytes && headerMatches(bytes, mapped));
        }
    }

    std::string out;
    if (replace) out = header(mapped);
    for (const IndexEdit& edit : edits) {
        const bool move = edit.operation == IndexEdit::Operation::move;
        const std::string_view name = move && edit.name ? std::string_view(*edit.name).substr(0, longestName)
                                                        : std::string_view();
        // Read back, such a record would make the whole journal damaged.
        if (!name.empty() && !isFileName(std::string(name))) throw IndexError::write(path, EINVAL);
        out.push_back(char(uint8_t(edit.operation)));
        out.push_back(char(uint8_t(name.size())));
        out.push_back(char(uint8_t(name.size() >> 8)));
        put32(out, edit.node);
        put32(out, move ? edit.folder : edit.operation == IndexEdit::Operation::modified ? edit.time : 0xFFFFFFFF);
        out.append(name);
    }

    Descriptor file;
    if (replace) {
        // A fresh private file, whatever mode a replaced one had.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw IndexError::write(path, errno);
        file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    } else {
        file.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    if (file.fd < 0) throw IndexError::write(path, errno);
    if (::lseek(file.fd, 0, SEEK_END) < 0) throw IndexError::write(path, errno);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t wrote = ::write(file.fd, out.data() + done, out.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw IndexError::write(path, wrote < 0 ? errno : EIO);
        done += size_t(wrote);
    }
    if (::fsync(file.fd) != 0) throw IndexError::write(path, errno);
}

void clear(const std::string& indexPath) {
    ::unlink(url(indexPath).c_str());
    ::unlink(setAsideURL(indexPath).c_str());
}

void setAside(const std::string& indexPath) {
    const std::string aside = setAsideURL(indexPath);
    ::unlink(aside.c_str());
    ::rename(url(indexPath).c_str(), aside.c_str());
}

}  // namespace IndexJournal
}  // namespace varnel
