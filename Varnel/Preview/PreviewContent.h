#pragma once
// What the preview window shows for one item, chosen from the item itself:
// the file is opened once, without following a link and without waiting on
// a FIFO, and everything shown comes from that open file, never from a path
// checked earlier.
//
// - A regular image: decoded by Qt's image reader at the size it is shown
//   at (a large photo is never decoded in full), after its header says it
//   is of sane size, under an allocation limit.
// - A regular file whose first bytes are text (UTF-8, no NUL): its first
//   256 KiB.
// - A folder: its name with the item count and size the scan knows.
// - Anything else (a FIFO, socket or device, an unreadable or huge file, a
//   link, a binary): its name, MIME description, size and date, to be opened
//   with its application from the window's Open button.
//
// Nothing is executed, nothing is written (no thumbnail). A device or FIFO
// is never opened for reading: the item is first opened as a path only
// (O_PATH), and read through that same open file only when it is a regular
// file. Any thread; no state.

#include <cstdint>
#include <string>

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

namespace varnel {

// What the scan knows of the item, for what the disk does not say quickly.
struct PreviewItem {
    std::string path;  // raw bytes, absolute
    int64_t items = 0;  // a folder's items, from the scan
    int64_t bytes = 0;  // a folder's size, from the scan
};

struct PreviewContent {
    enum class Kind { image, text, folder, other, missing };
    Kind kind = Kind::missing;
    QString name;  // as shown: control characters made visible
    QImage image;  // fitted to the size asked for
    QString text;
    bool truncated = false;  // the text goes on past what is shown
    QString mimeType, mimeDescription;
    int64_t size = 0;  // the file's size (the folder's, from the scan)
    int64_t items = 0;
    QDateTime modified;
    QString note;  // why an item shows only its facts ("Not readable")

    // Texts up to this many bytes are shown; longer ones are cut.
    static constexpr int64_t textBytes = 256 * 1024;
    // Images whose header claims more pixels than this are not decoded.
    static constexpr int64_t largestPixels = 250'000'000;
    // The image decoder may allocate at most this many megabytes.
    static constexpr int allocationLimitMB = 512;

    // Chooses and reads the content of `item`, fitting an image into `fit`.
    static PreviewContent of(const PreviewItem& item, QSize fit);
};

}  // namespace varnel
