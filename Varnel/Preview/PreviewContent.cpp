#include "Varnel/Preview/PreviewContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>

#include "Varnel/Design/Formats.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {
namespace {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

QString shownName(const std::string& path) {
    return Formats::display(Paths::lastComponent(path));
}

QDateTime modifiedOf(const struct stat& status) { return QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec); }

// Reads up to `count` bytes from the start of an open regular file.
QByteArray readHead(int fd, int64_t count) {
    QByteArray bytes;
    bytes.resize(qsizetype(count));
    int64_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, size_t(count - filled), filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += got;
    }
    bytes.resize(qsizetype(filled));
    return bytes;
}

// Whether bytes read as text: no NUL, and valid UTF-8 but for a sequence
// the cut at the end may have split.
bool looksLikeText(const QByteArray& bytes) {
    if (bytes.contains('\0')) return false;
    QByteArray whole = bytes;
    // Drop an incomplete sequence at the very end.
    for (int back = 1; back <= 3 && back <= whole.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(whole[whole.size() - back]);
        if ((c & 0xC0) == 0xC0) {  // a lead byte: is its sequence complete?
            const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            if (length > back) whole.chop(back);
            break;
        }
        if ((c & 0x80) == 0) break;
    }
    return QString::fromUtf8(whole).toUtf8() == whole;
}

void describeFile(PreviewContent& content, const QMimeType& type, const struct stat& status) {
    content.mimeType = type.name();
    content.mimeDescription = type.comment();
    content.size = int64_t(status.st_size);
    content.modified = modifiedOf(status);
}

}  // namespace

PreviewContent PreviewContent::of(const PreviewItem& item, QSize fit) {
    PreviewContent content;
    content.name = shownName(item.path);
    QMimeDatabase mimes;

    // Opened as a path only: no device or FIFO is opened for reading, and a
    // link is not followed.
    Descriptor handle(::open(item.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (handle.get() < 0) {
        content.kind = Kind::missing;
        content.note = errno == ENOENT || errno == ENOTDIR ? QStringLiteral("No longer on disk")
                                                           : QStringLiteral("Not readable");
        return content;
    }
    struct stat status {};
    if (::fstat(handle.get(), &status) != 0) {
        content.kind = Kind::missing;
        content.note = QStringLiteral("Not readable");
        return content;
    }
    if (S_ISDIR(status.st_mode)) {
        content.kind = Kind::folder;
        content.items = item.items;
        content.size = item.bytes;
        content.modified = modifiedOf(status);
        content.mimeType = QStringLiteral("inode/directory");
        content.mimeDescription = mimes.mimeTypeForName(content.mimeType).comment();
        return content;
    }
    content.kind = Kind::other;
    if (!S_ISREG(status.st_mode)) {
        const char* type = S_ISLNK(status.st_mode)    ? "inode/symlink"
                           : S_ISFIFO(status.st_mode) ? "inode/fifo"
                           : S_ISSOCK(status.st_mode) ? "inode/socket"
                           : S_ISCHR(status.st_mode)  ? "inode/chardevice"
                           : S_ISBLK(status.st_mode)  ? "inode/blockdevice"
                                                      : "application/octet-stream";
        describeFile(content, mimes.mimeTypeForName(QLatin1String(type)), status);
        return content;
    }

    // A regular file: read through the same file, reopened for reading.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    Descriptor file(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || opened.st_ino != status.st_ino ||
        opened.st_dev != status.st_dev || !S_ISREG(opened.st_mode)) {
        describeFile(content, mimes.mimeTypeForFile(content.name, QMimeDatabase::MatchExtension), status);
        content.note = QStringLiteral("Not readable");
        return content;
    }
    // The first bytes decide the type together with the name; a sparse file
    // of gigabytes is read no further than this.
    const QByteArray head = readHead(file.get(), std::min<int64_t>(int64_t(opened.st_size), textBytes + 1));
    const QMimeType type = mimes.mimeTypeForFileNameAndData(content.name, head.left(4096));
    describeFile(content, type, opened);

    QFile device;
    if (type.name().startsWith(QLatin1String("image/")) && device.open(file.get(), QIODevice::ReadOnly)) {
        QImageReader reader(&device);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(allocationLimitMB);
        const QSize full = reader.size();
        if (full.isValid() && int64_t(full.width()) * full.height() <= largestPixels) {
            QSize shown = full;
            if (fit.isValid() && (full.width() > fit.width() || full.height() > fit.height())) {
                shown = full.scaled(fit, Qt::KeepAspectRatio);
            }
            // Decoders that can (JPEG) decode at the smaller size directly.
            reader.setScaledSize(shown);
            QImage image = reader.read();
            if (!image.isNull()) {
                content.kind = Kind::image;
                content.image = std::move(image);
                return content;
            }
        }
        content.note = QStringLiteral("The picture cannot be shown");
        return content;
    }
    if (looksLikeText(head.left(qsizetype(textBytes)))) {
        content.kind = Kind::text;
        content.truncated = head.size() > textBytes;
        content.text = QString::fromUtf8(head.left(qsizetype(textBytes)));
        return content;
    }
    return content;
}

}  // namespace varnel
